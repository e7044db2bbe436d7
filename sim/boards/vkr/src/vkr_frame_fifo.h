#pragma once

// The board's bounded FIFO of whole frames on their way to the bulk-in
// pipe. A frame that finds it full is dropped whole and counted; reads take
// bytes of the head frame and never cross its end, so a frame's last read
// is short. Not locked: the board guards it.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "devpipe/devpipe_frame.h"

namespace sim {

struct fifo_frame {
  devpipe_frame_layout layout{};
  // The pixels layout.pixels points to; null leaves the reader's bytes alone.
  std::shared_ptr<const std::vector<std::uint16_t>> pixels;
  // Bytes that go on the wire: the whole frame with its escape, or fewer
  // for a frame cut short.
  std::uint64_t wire_length = 0;
};

class vkr_frame_fifo {
 public:
  explicit vkr_frame_fifo(std::size_t capacity) : capacity_(capacity) {}

  // False when the FIFO is full: the frame is dropped and counted.
  bool push(fifo_frame frame);
  // Counts a frame dropped without being made.
  void count_dropped() { ++dropped_; }
  bool full() const { return frames_.size() >= capacity_; }
  bool empty() const { return frames_.empty(); }
  // Bytes of the head frame into `out`, at most to the frame's end; 0 when
  // empty.
  std::size_t read(std::span<std::uint8_t> out);
  void clear();
  std::uint64_t dropped() const { return dropped_; }

 private:
  const std::size_t capacity_;
  std::deque<fifo_frame> frames_;
  std::uint64_t sent_ = 0;  // of the head frame
  std::uint64_t dropped_ = 0;
};

}  // namespace sim
