#pragma once

// What the simulated boards' frame sources share: frames made one period
// apart on the project clock from the moment a source is armed, and the
// serving of the frame in progress, a read taking at most what is left of
// it so that no transfer runs into the next frame.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "tq/clock.h"
#include "tq/usb/sim_device.h"

namespace sim {

struct frame_pacer {
  std::optional<tq::clock::duration> period;  // none: a frame whenever the host reads
  tq::clock::time_point armed_at{};
  std::uint64_t taken = 0;  // frames begun or dropped since arming

  void arm() {
    armed_at = tq::clock::now();
    taken = 0;
  }
  // Frames made since arming by `now` (none without a period).
  std::uint64_t due(tq::clock::time_point now) const {
    if (!period || now < armed_at) return 0;
    return static_cast<std::uint64_t>((now - armed_at) / *period);
  }
  // The NAK of a read that finds no frame: asked again when the next frame
  // is made.
  tq::usb::bulk_answer not_yet() const {
    if (!period) return tq::usb::bulk_answer::nak();
    return tq::usb::bulk_answer::nak(armed_at + *period * static_cast<std::int64_t>(taken + 1));
  }
};

// Serves `frame` (with `length` and `sent`) into `buffer`, `fill` writing
// the bytes from a transfer offset; the frame is done when all is sent.
template <class Frame, class Fill>
tq::usb::bulk_answer serve_frame(std::optional<Frame>& frame, std::span<std::uint8_t> buffer, Fill fill) {
  const auto n = std::min(buffer.size(), frame->length - frame->sent);
  fill(buffer.first(n), frame->sent);
  frame->sent += n;
  if (frame->sent == frame->length) frame.reset();
  return tq::usb::bulk_answer::data(n);
}

}  // namespace sim
