#pragma once

// Register transfers as the camera library's control object sends them
// (slaveAddr 0x1E, channel 0), for tests and benchmarks that drive a module
// without the library: power, slave selection and sensor fields. They run
// over a register port, so the same sequences reach a module directly or
// through a board and its driver.

#include <cstdint>
#include <functional>
#include <span>

#include "sim/module.h"

namespace sim::host {

// Bridge register reads and writes of one module at an APB address, and the
// facts of the module the sequences need. A transfer answers true when the
// module acknowledged it.
struct register_port {
  std::function<bool(std::uint32_t apb_address, std::span<std::uint8_t> out)> read;
  std::function<bool(std::uint32_t apb_address, std::span<const std::uint8_t> data)> write;
  const family_info* family = nullptr;
  std::uint8_t sensor_slave = 0;
};

// The port straight onto `m`'s host commands; `m` must outlive the port.
register_port port_of(module& m);

// Powers the I2C side and the sensor in the order the library uses.
bool power_up(const register_port& port);
// Writes bits lsb..msb of the sensor register at `address` (big-endian on
// the wire), selecting the sensor on bus 0 first.
bool write_sensor_field(const register_port& port, std::uint32_t address, unsigned lsb, unsigned msb,
                        std::uint32_t value);
// Powers up and leaves the sensor as the start sequence of `uid` would:
// geometry, frequencies, phase steps, timing, tagid, integ_clk at the mode's
// integration length, streaming last. False when the family has no such
// mode or a transfer fails.
bool start_streaming(const register_port& port, std::uint32_t uid);
bool stop_streaming(const register_port& port);

// The same straight onto a module.
bool power_up(module& m);
bool write_sensor_field(module& m, std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value);
bool start_streaming(module& m, std::uint32_t uid);
bool stop_streaming(module& m);

}  // namespace sim::host
