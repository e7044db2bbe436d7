#include "sim/host_commands.h"

#include <array>

#include "sim/mode_registers.h"
#include "sim/mode_table.h"
#include "sim/sensor_files.h"

namespace sim::host {

namespace {

std::uint32_t mask_of(unsigned lsb, unsigned msb) {
  return msb - lsb >= 31 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1u) << lsb;
}

bool read_word(module& m, std::uint32_t apb, std::uint32_t& value, bool big_endian) {
  std::array<std::uint8_t, 4> bytes{};
  if (m.read(bridge::host_slave_address, apb, 0, bytes) != status_ok) return false;
  value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= std::uint32_t{bytes[big_endian ? 3 - i : i]} << (8 * i);
  return true;
}

bool write_word(module& m, std::uint32_t apb, std::uint32_t value, bool big_endian) {
  std::array<std::uint8_t, 4> bytes{};
  for (unsigned i = 0; i < 4; ++i) bytes[big_endian ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
  return m.write(bridge::host_slave_address, apb, 0, bytes) == status_ok;
}

bool set_bridge_bit(module& m, std::uint32_t apb, unsigned bit, bool on) {
  std::uint32_t value = 0;
  if (!read_word(m, apb, value, false)) return false;
  return write_word(m, apb, on ? value | (1u << bit) : value & ~(1u << bit), false);
}

bool write_named(module& m, const sensor_map& map, std::string_view name, std::uint32_t value) {
  const auto* field = map.find(name);
  return field == nullptr || write_sensor_field(m, field->address, field->lsb, field->msb, value);
}

}  // namespace

bool power_up(module& m) {
  return set_bridge_bit(m, bridge::power_register, 10, true) && set_bridge_bit(m, bridge::power_register, 11, true) &&
         set_bridge_bit(m, bridge::power_register_2, 1, true) && set_bridge_bit(m, bridge::power_register, 2, true);
}

bool write_sensor_field(module& m, std::uint32_t address, unsigned lsb, unsigned msb, std::uint32_t value) {
  if (msb < lsb || msb > 31) return false;
  const std::uint32_t select = m.sensor_slave() | (2u << 8);
  if (!write_word(m, bridge::select_bus0, select, false)) return false;
  const auto apb = bridge::window_bus0 + address;
  std::uint32_t old = 0;
  if (!read_word(m, apb, old, true)) return false;
  const auto mask = mask_of(lsb, msb);
  return write_word(m, apb, (old & ~mask) | ((value << lsb) & mask), true);
}

bool start_streaming(module& m, std::uint32_t uid) {
  const auto* mode = find_mode(m.family().name, uid);
  if (mode == nullptr || !power_up(m)) return false;
  const auto& map = sensor_file_map(m.family().sensor_type);
  // The table carries no pixel format; the sensor keeps its reset one.
  for (const auto& [name, value] : expected_registers(settings_of(*mode, map))) {
    if (!write_named(m, map, name, value)) return false;
  }
  return write_named(m, map, map.streaming_field, 1);
}

bool stop_streaming(module& m) {
  const auto& map = sensor_file_map(m.family().sensor_type);
  return write_named(m, map, map.streaming_field, 0);
}

}  // namespace sim::host
