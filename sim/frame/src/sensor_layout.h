#pragma once

// Where each family's sensor writes its values into the embedded rows
// (embedded byte numbers; a value of n bytes covers k, k+2, ..., first byte
// most significant).

#include <cstdint>

#include "sim/frame/raw_frame.h"

namespace sim::frame {

struct slot {
  std::uint32_t row;   // 0 = A, 1 = B, 2 = C
  std::uint32_t byte;  // embedded byte number
  std::uint32_t count;
};

struct sensor_layout {
  std::uint32_t rows;
  slot uid_byte;      // uid low bits (tq720: also the microframe in bits 4 to 6)
  std::uint32_t uid_mask;
  bool uframe_in_uid_byte;
  slot uframe;        // unused when uframe_in_uid_byte
  slot frame_counter;
  bool counts_microframes;  // tq720 counts microframes, the others frames
  slot component;
  slot temperature;
  slot temperature_flag;
  slot exposure;
  bool has_mode_uid;
  slot mode_uid;
  slot exttemp;
  // Format bytes: 0x0A at row byte 0 of every embedded row; 0x07 at
  // embedded bytes 127 to 131 of rows A and B, or at row byte 380 of every
  // row (tq590).
  bool marker_at_380_only;
};

const sensor_layout& layout_of(family f);

// Row byte of embedded byte k.
constexpr std::uint64_t row_offset(std::uint64_t k) { return 3 * k - (k % 2); }

}  // namespace sim::frame
