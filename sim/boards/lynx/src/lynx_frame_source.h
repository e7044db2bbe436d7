#pragma once

// The frames the LYNX FPGA sends on 0x81 while preview is on (layout in
// lynx_board.h), made every period / 50 MHz on the project clock (period 0:
// whenever the host reads), with at most one finished frame waiting besides
// the one being sent; older ones are dropped whole and counted. A read takes
// at most the rest of the frame being sent.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frame_pacer.h"
#include "sim/lynx_board.h"
#include "tq/usb/sim_device.h"

namespace sim {

struct lynx_frame_geometry {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  unsigned bits = 16;
  bool markers = false;

  std::size_t sample_bytes() const;
  std::size_t marker_bytes() const;  // 0 without markers
  std::uint16_t line_bytes() const;
  std::uint32_t frame_size() const;
  std::size_t read_length() const;  // frame size + 512 rounded up to 1024
};

class lynx_frame_source {
 public:
  explicit lynx_frame_source(bool pixels_untouched) : pixels_untouched_(pixels_untouched) {}

  // Preview on: frames of this geometry from the next frame boundary.
  void start(const lynx_frame_geometry& geometry, std::uint32_t period);
  void stop();
  // Drops the frame being sent and any waiting one; pacing starts afresh.
  void restart();
  bool running() const { return running_; }

  void corrupt_headers(const lynx_header_fault& fault, std::uint64_t frames);
  void truncate_frame(std::size_t length, std::uint64_t k);
  void clear_faults();

  tq::usb::bulk_answer read(std::span<std::uint8_t> buffer);

  std::uint64_t made();
  std::uint64_t dropped();

 private:
  static constexpr std::size_t header_bytes = 512;

  struct frame {
    std::uint32_t number = 0;
    std::size_t length = 0;  // of the transfer, a truncation included
    std::size_t sent = 0;
    std::array<std::uint8_t, header_bytes> header{};
  };

  // Drops made frames beyond the one that may wait.
  void settle(tq::clock::time_point now);
  bool begin_frame(tq::clock::time_point now);
  void fill(std::span<std::uint8_t> out, std::size_t offset) const;
  void fill_image(std::span<std::uint8_t> out, std::size_t index, std::uint32_t number) const;

  const bool pixels_untouched_;
  bool running_ = false;
  lynx_frame_geometry geometry_{};
  frame_pacer pacer_;
  std::uint32_t counter_ = 0;  // frames begun or dropped since plug
  std::uint64_t dropped_ = 0;
  std::uint64_t begun_ = 0;  // since plug, for the truncation faults
  std::optional<frame> current_;

  std::vector<std::pair<lynx_header_fault, std::uint64_t>> header_faults_;  // fault, frames left
  std::vector<std::pair<std::uint64_t, std::size_t>> truncations_;          // frame index since plug, length
};

}  // namespace sim
