#pragma once

// The frames a KITE board streams on bulk IN once command 0x86 arms it:
// each frame the data size rounded up to whole 1024-byte blocks (tail
// zero; none when unpadded), 16-bit pixels (x + y * width + f) mod 65536 with the 32-bit frame
// counter f little-endian in its first four bytes, paced on the project
// clock. A read takes the rest of the frame in progress at most, so a
// transfer never runs into the next frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frame_pacer.h"
#include "sim/kite_board.h"
#include "tq/usb/sim_device.h"

namespace sim {

// The data size the board answers when the options give none: width x
// height x 2. Throws std::invalid_argument when that needs more than 32 bits.
std::uint32_t default_data_size(const kite_board_options& options);

class kite_frame_source {
 public:
  explicit kite_frame_source(const kite_board_options& options);

  void set_geometry(std::uint16_t width, std::uint16_t height, std::uint32_t data_size);
  void set_frame_rate(std::optional<double> frames_per_second);

  void arm(kite_capture_mode mode);
  // Drops the frame in progress and the frames the board holds.
  void drop();
  void short_frame(std::size_t length, std::uint64_t k);
  void clear_faults();

  tq::usb::bulk_answer read(std::span<std::uint8_t> buffer);

  kite_capture_mode mode() const { return mode_; }
  std::uint64_t frames_sent() const { return frames_sent_; }

 private:
  // Begins the next frame when one is due; false when none is.
  bool begin_frame(tq::clock::time_point now);
  void fill(std::span<std::uint8_t> out, std::size_t offset) const;

  std::uint16_t width_;
  std::uint16_t height_;
  std::uint32_t data_size_;
  const std::size_t buffered_frames_;
  const bool pixels_untouched_;
  const bool unpadded_;

  kite_capture_mode mode_ = kite_capture_mode::idle;
  frame_pacer pacer_;  // continuous and one-frame modes
  std::uint32_t counter_ = 0;
  std::uint64_t frames_sent_ = 0;
  std::uint64_t frames_begun_ = 0;  // since plug, for the short-frame faults

  struct frame {
    std::uint32_t number = 0;
    std::size_t length = 0;
    std::size_t sent = 0;
    std::uint16_t width = 0;
    std::size_t pixel_bytes = 0;  // min(data size, width x height x 2)
  };
  std::optional<frame> current_;
  std::vector<std::pair<std::uint64_t, std::size_t>> short_frames_;  // frame index since plug, length
};

}  // namespace sim
