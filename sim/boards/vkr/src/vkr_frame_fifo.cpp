/*
 * Queues frames and lays out their wire bytes piece by piece as they are read. The sent count is
 * an offset into the head frame, so it returns to 0 whenever that frame leaves.
 */
#include "vkr_frame_fifo.h"

#include <algorithm>

namespace sim {

bool vkr_frame_fifo::push(fifo_frame frame) {
  if (full()) {
    ++dropped_;
    return false;
  }
  // The raw pointer stays valid while queued because the frame shares ownership of the vector.
  frame.layout.pixels = frame.pixels ? frame.pixels->data() : nullptr;
  frames_.push_back(std::move(frame));
  return true;
}

std::size_t vkr_frame_fifo::read(std::span<std::uint8_t> out) {
  if (frames_.empty() || out.empty()) return 0;
  const auto& head = frames_.front();
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), head.wire_length - sent_));
  const auto written = devpipe_write_frame(&head.layout, sent_, out.data(), count);
  sent_ += written;
  // A frame that lays no further bytes is over, whatever it declared.
  if (sent_ >= head.wire_length || written == 0) {
    frames_.pop_front();
    sent_ = 0;
  }
  return written;
}

void vkr_frame_fifo::clear() {
  frames_.clear();
  sent_ = 0;
}

}  // namespace sim
