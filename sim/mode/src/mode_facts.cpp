/*
 * Derives a mode's timing sums and payload sizes from its tabulated facts; the part size is the
 * payload divided by the part count.
 */
#include "sim/mode_facts.h"

namespace sim {

double mode_facts::microframes_length() const {
  return (components * component_length + uframe_dead_length) * microframes;
}

double mode_facts::nominal_period() const { return microframes_length() + frame_dead_length + frame_su_length; }

std::uint64_t mode_facts::payload_bytes() const {
  // The first factor is 64 bits wide, which keeps the whole left-to-right product from wrapping at
  // 32 bits.
  return (std::uint64_t{embedded_rows} + height) * components * width * microframes * meta_frames * bytes_per_pixel;
}

std::uint32_t mode_facts::parts_per_frame() const {
  switch (stream_type) {
    case 0: return microframes * meta_frames;
    case 1: return components * microframes * meta_frames;
    default: return 1;
  }
}

std::uint64_t mode_facts::part_bytes() const { return payload_bytes() / parts_per_frame(); }

}  // namespace sim
