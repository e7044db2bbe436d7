#pragma once

// What the sensor writes into the embedded rows of a frame: uid bits,
// counter, exposure and temperatures, with the meta faults applied.

#include <cstdint>

#include "frame_generator.h"
#include "sim/frame/raw_frame.h"

namespace sim {

// The raw value of external-temperature location code `code` for a laser
// at `celsius`: code 2 is the 10-bit diode code (296 at 25 degrees, 0.1852
// degrees per step), code 1 a 13-bit two's complement in 1/16 degrees
// shifted left by 3; other codes carry 0.
std::uint32_t external_temperature_raw(std::uint32_t code, double celsius);

frame::frame_values meta_values(const mode_facts& mode, const stream_registers& registers, std::uint64_t counter,
                                double sensor_celsius, double laser_celsius, const frame_faults& faults);

frame::family frame_family(const family_info& family);
frame::geometry frame_geometry(const mode_facts& mode);

}  // namespace sim
