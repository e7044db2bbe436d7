/*
 * Translates the simulated state, registers and injected faults into the values a frame's metadata
 * carries, and maps family and mode to the frame library's types.
 */
#include "meta_values.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Clamping comes first, so a negative value never reaches the unsigned conversion.
std::uint32_t clamped_round(double value, double low, double high) {
  return static_cast<std::uint32_t>(std::lround(std::clamp(value, low, high)));
}

}  // namespace

std::uint32_t external_temperature_raw(std::uint32_t code, double celsius) {
  switch (code) {
    case 1: {
      // Sixteenths of a degree in 13-bit two's complement, placed above three zero bits: 25
      // degrees is 400, stored as 0xC80, and -1 degree is stored as 0xFF80. The clamp limits are
      // the ends of that range, -4096 and 4095.
      const auto sixteenths = static_cast<std::int32_t>(std::lround(std::clamp(celsius, -256.0, 255.9375) * 16.0));
      return (static_cast<std::uint32_t>(sixteenths) & 0x1FFFu) << 3;
    }
    // A linear 10-bit reading: 25 degrees gives 296 and 50 degrees gives 431.
    case 2: return clamped_round(296.0 + (celsius - 25.0) / 0.1852, 0.0, 1023.0);
    default: return 0;
  }
}

frame::frame_values meta_values(const mode_facts& mode, const stream_registers& registers, std::uint64_t counter,
                                double sensor_celsius, double laser_celsius, const frame_faults& faults) {
  frame::frame_values values;
  // The fault alters this uid alone; mode_uid below still carries the register's tag.
  values.uid = faults.foreign_uid ? mode.uid + 1 : mode.uid;
  values.mode_uid = registers.tag;
  values.frame_number = static_cast<std::uint32_t>(counter);
  values.exposure_cycles = {registers.integ_clk};
  // Flag 0: the byte carries the temperature offset by 40 degrees.
  values.temperature_bytes = {static_cast<std::uint8_t>(clamped_round(sensor_celsius + 40.0, 0.0, 255.0))};
  values.temperature_flag = 0;
  // A mode without locations gets codes 2 and 127, of which 127 yields the value 0.
  values.exttemp_location = mode.exttemp_location.empty() ? std::vector<std::uint32_t>{2, 127} : mode.exttemp_location;
  const double laser = faults.laser_temperature.value_or(laser_celsius);
  values.exttemp_values.clear();
  for (const auto code : values.exttemp_location) values.exttemp_values.push_back(external_temperature_raw(code, laser));
  return values;
}

frame::family frame_family(const family_info& family) {
  if (family.sensor_type == "tq280") return frame::family::tq280;
  if (family.sensor_type == "tq590") return frame::family::tq590;
  return frame::family::tq720;
}

frame::geometry frame_geometry(const mode_facts& mode) {
  return {mode.width, mode.height, mode.components, mode.microframes, mode.meta_frames, mode.bytes_per_pixel};
}

}  // namespace sim
