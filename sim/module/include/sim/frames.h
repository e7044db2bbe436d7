#pragma once

// Frames of a simulated module: what its generator thread delivers while the
// sensor streams, and the frame faults a test can inject.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

// One part of a frame as the bridge delivers it.
struct frame_part {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t timestamp_us = 0;   // simulated, at the programmed frame period
  std::uint64_t frame_index = 0;    // frames since streaming started
  std::uint32_t part_index = 0;     // within its frame
  std::uint32_t parts_per_frame = 0;
  std::uint32_t uid = 0;            // the running mode
};

// Called on the module's generator thread, in order. A listener must not
// add or remove listeners of the same module from inside the call.
using frame_listener = std::function<void(const frame_part&)>;

struct frame_faults {
  bool stall = false;                               // no parts at all while set
  std::optional<std::uint32_t> short_part;          // this part of every frame loses its last byte
  std::optional<std::uint32_t> dropped_part;        // this part of every frame is not delivered
  std::uint32_t counter_jump = 0;                   // once: the next frame's counter skips this many
  bool foreign_uid = false;                         // uid bits of another mode in every component
  bool corrupt_meta = false;                        // the embedded rows lose their format marker
  std::optional<double> timestamp_rate;             // timestamps spaced for this rate, frames per second
  std::optional<double> laser_temperature;          // degrees written instead of the module's own
};

}  // namespace sim
