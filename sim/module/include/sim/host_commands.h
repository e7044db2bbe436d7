#pragma once

// Register transfers as the camera library's control object sends them
// (slaveAddr 0x1E, channel 0), for tests and benchmarks that drive a module
// without the library: power, slave selection and sensor fields.

#include <cstdint>

#include "sim/module.h"

namespace sim::host {

// Powers the I2C side and the sensor in the order the library uses.
bool power_up(module& m);
// Writes bits lsb..msb of the sensor register at `address` (big-endian on
// the wire), selecting the sensor on bus 0 first.
bool write_sensor_field(module& m, std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value);
// Powers up and leaves the sensor as the start sequence of `uid` would:
// geometry, frequencies, phase steps, timing, tagid, integ_clk at the mode's
// integration length, streaming last. False when the family has no such
// mode or a transfer fails.
bool start_streaming(module& m, std::uint32_t uid);
bool stop_streaming(module& m);

}  // namespace sim::host
