/*
 * Drives a module the way a host does, through register reads and writes on the bridge. Streaming
 * starts by powering up, then writing the mode's registers, and finally setting the streaming
 * field; each sensor field is changed by selecting the sensor on bus 0 and rewriting its word
 * through the bus window. A failed transfer ends the sequence with false, and the writes made
 * before it stay in effect.
 */
#include "sim/host_commands.h"

#include <array>

#include "sim/mode_registers.h"
#include "sim/mode_table.h"
#include "sim/sensor_files.h"

namespace sim::host {

namespace {

// Bits 4 to 7 give 0xF0. The full word is handled apart because shifting a 32-bit value by 32 is
// undefined.
std::uint32_t mask_of(unsigned lsb, unsigned msb) {
  return msb - lsb >= 31 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1u) << lsb;
}

// Bridge registers are read least significant byte first, sensor registers most significant byte
// first; big_endian picks the order.
bool read_word(const register_port& port, std::uint32_t apb, std::uint32_t& value, bool big_endian) {
  std::array<std::uint8_t, 4> bytes{};
  if (!port.read(apb, bytes)) return false;
  value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= std::uint32_t{bytes[big_endian ? 3 - i : i]} << (8 * i);
  return true;
}

bool write_word(const register_port& port, std::uint32_t apb, std::uint32_t value, bool big_endian) {
  std::array<std::uint8_t, 4> bytes{};
  for (unsigned i = 0; i < 4; ++i) bytes[big_endian ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
  return port.write(apb, bytes);
}

bool set_bridge_bit(const register_port& port, std::uint32_t apb, unsigned bit, bool on) {
  std::uint32_t value = 0;
  if (!read_word(port, apb, value, false)) return false;
  return write_word(port, apb, on ? value | (1u << bit) : value & ~(1u << bit), false);
}

// A field the sensor's map does not have counts as success, so one register list can serve sensors
// that lack some of its fields.
bool write_named(const register_port& port, const sensor_map& map, std::string_view name, std::uint32_t value) {
  const auto* field = map.find(name);
  return field == nullptr || write_sensor_field(port, field->address, field->lsb, field->msb, value);
}

}  // namespace

// The callbacks hold a reference to the module, so the port must not outlive it.
register_port port_of(module& m) {
  return {[&m](std::uint32_t apb, std::span<std::uint8_t> out) {
            return m.read(bridge::host_slave_address, apb, 0, out) == status_ok;
          },
          [&m](std::uint32_t apb, std::span<const std::uint8_t> data) {
            return m.write(bridge::host_slave_address, apb, 0, data) == status_ok;
          },
          &m.family(), m.sensor_slave()};
}

bool power_up(const register_port& port) {
  return set_bridge_bit(port, bridge::power_register, 10, true) &&
         set_bridge_bit(port, bridge::power_register, 11, true) &&
         set_bridge_bit(port, bridge::power_register_2, 1, true) &&
         set_bridge_bit(port, bridge::power_register, 2, true);
}

bool write_sensor_field(const register_port& port, std::uint32_t address, unsigned lsb, unsigned msb,
                        std::uint32_t value) {
  if (msb < lsb || msb > 31) return false;
  const std::uint32_t select = port.sensor_slave | (2u << 8);
  // The select word holds the slave address in its low byte and 2 above it, 0x210 for slave 0x10.
  // It has to be written before the window is used, or the access could reach whichever slave was
  // selected earlier.
  if (!write_word(port, bridge::select_bus0, select, false)) return false;
  const auto apb = bridge::window_bus0 + address;
  std::uint32_t old = 0;
  if (!read_word(port, apb, old, true)) return false;
  const auto mask = mask_of(lsb, msb);
  // Neighbouring fields in the word keep their bits, and a value too wide for the field is cut to
  // it.
  return write_word(port, apb, (old & ~mask) | ((value << lsb) & mask), true);
}

bool start_streaming(const register_port& port, std::uint32_t uid) {
  const auto* mode = find_mode(port.family->name, uid);
  // The mode is looked up first, so an unknown uid fails before a register is touched.
  if (mode == nullptr || !power_up(port)) return false;
  const auto& map = sensor_file_map(port.family->sensor_type);
  // The table carries no pixel format; the sensor keeps its reset one.
  for (const auto& [name, value] : expected_registers(settings_of(*mode, map))) {
    if (!write_named(port, map, name, value)) return false;
  }
  // Set last, so that the sensor does not start with a half-written mode.
  return write_named(port, map, map.streaming_field, 1);
}

bool stop_streaming(const register_port& port) {
  const auto& map = sensor_file_map(port.family->sensor_type);
  return write_named(port, map, map.streaming_field, 0);
}

bool power_up(module& m) { return power_up(port_of(m)); }

bool write_sensor_field(module& m, std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value) {
  return write_sensor_field(port_of(m), address, lsb, msb, value);
}

bool start_streaming(module& m, std::uint32_t uid) { return start_streaming(port_of(m), uid); }

bool stop_streaming(module& m) { return stop_streaming(port_of(m)); }

}  // namespace sim::host
