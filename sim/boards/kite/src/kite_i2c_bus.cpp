/*
 * Keeps the bytes behind the EEPROM and sensor slaves and plays the I2C transactions on them. read
 * and write first check that the slave answers and that no injected fault hits, then go to peek or
 * poke, and report the attempt whether it worked or not; the run forms repeat them byte by byte.
 * The EEPROM and sensor byte accessors call peek and poke directly, so tests see and set the same
 * stores that the transactions use.
 */
#include "kite_i2c_bus.h"

#include <algorithm>

namespace sim {

std::uint16_t adjust_base(kite_adjust_layout layout) { return layout == kite_adjust_layout::layout1 ? 0x1F80 : 0x3F80; }

std::vector<std::uint8_t> default_adjust_block(kite_adjust_layout layout) {
  if (layout == kite_adjust_layout::none) return {};
  std::vector<std::uint8_t> block(layout == kite_adjust_layout::layout1 ? 16 : kite_adjust_block_size);
  // The index fill comes first because the signature is then laid over its start.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  std::copy(kite_adjust_letters.begin(), kite_adjust_letters.end(), block.begin());
  block[3] = layout == kite_adjust_layout::layout1 ? '1' : '2';
  return block;
}

// sensor_slave_ is derived from per_dvi_channel_ and so must stay declared after it. A slave given
// in the options wins over the default of the board kind.
kite_i2c_bus::kite_i2c_bus(const kite_board_options& options, reporter report)
    : per_dvi_channel_(options.kind == kite_kind::f1),
      sensor_slave_(options.sensor_slave.value_or(per_dvi_channel_ ? kite_f1_sensor_slave : kite_sensor_slave)),
      report_(std::move(report)),
      eeprom_(kite_eeprom_size, 0xFF) {
  const auto block = default_adjust_block(options.adjust_layout);
  // With layout none the block is empty, so nothing is copied and the EEPROM stays all 0xFF.
  std::copy(block.begin(), block.end(), eeprom_.begin() + adjust_base(options.adjust_layout));
}

bool kite_i2c_bus::answers(std::uint8_t slave) const { return slave == kite_eeprom_slave || slave == sensor_slave_; }

std::size_t kite_i2c_bus::sensor_index(std::uint8_t dvi_channel) const {
  // On a KITE-F1, channels 1 to 4 use files 0 to 3; a channel outside that range, or any channel
  // on another kind, uses file 0.
  return per_dvi_channel_ && dvi_channel >= 1 && dvi_channel <= 4 ? dvi_channel - 1u : 0u;
}

// The EEPROM ignores the address bits above its size, as a real one does.
std::uint8_t kite_i2c_bus::peek(std::uint8_t slave, std::uint16_t reg, std::uint8_t dvi_channel) const {
  if (slave == kite_eeprom_slave) return eeprom_[reg % kite_eeprom_size];
  const auto& file = sensors_[sensor_index(dvi_channel)];
  const auto found = file.find(reg);
  return found == file.end() ? 0 : found->second;
}

void kite_i2c_bus::poke(std::uint8_t slave, std::uint16_t reg, std::uint8_t value, std::uint8_t dvi_channel) {
  // A slave other than the EEPROM lands in the sensor file, whatever its address, so write checks
  // answers before it comes here.
  if (slave == kite_eeprom_slave) {
    eeprom_[reg % kite_eeprom_size] = value;
  } else {
    sensors_[sensor_index(dvi_channel)][reg] = value;
  }
}

bool kite_i2c_bus::faulty(std::uint8_t slave, std::uint16_t reg) const {
  // A fault without a register hits the whole slave. The register is compared as sent, before peek
  // or poke folds an EEPROM address.
  return std::any_of(faults_.begin(), faults_.end(),
                     [&](const fault& f) { return f.slave == slave && (!f.reg || *f.reg == reg); });
}

std::optional<std::uint8_t> kite_i2c_bus::read(std::uint8_t slave, std::uint16_t reg, std::uint8_t dvi_channel) {
  const bool ok = answers(slave) && !faulty(slave, reg);
  const std::uint8_t value = ok ? peek(slave, reg, dvi_channel) : 0;
  // A refused read is reported with no bytes, while a refused write is reported with the byte it
  // tried.
  report_(true, slave, reg, ok ? std::vector<std::uint8_t>{value} : std::vector<std::uint8_t>{}, ok);
  if (!ok) return std::nullopt;
  return value;
}

bool kite_i2c_bus::write(std::uint8_t slave, std::uint16_t reg, std::uint8_t value, std::uint8_t dvi_channel) {
  const bool ok = answers(slave) && !faulty(slave, reg);
  if (ok) poke(slave, reg, value, dvi_channel);
  report_(false, slave, reg, {value}, ok);
  return ok;
}

bool kite_i2c_bus::write_run(std::uint8_t slave, std::uint16_t reg, std::span<const std::uint8_t> bytes,
                             std::uint8_t dvi_channel) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes before the refused one stay written. The cast wraps the register from 0xFFFF to 0.
    if (!write(slave, static_cast<std::uint16_t>(reg + i), bytes[i], dvi_channel)) return false;
  }
  return true;
}

bool kite_i2c_bus::read_run(std::uint8_t slave, std::uint16_t reg, std::span<std::uint8_t> out,
                            std::uint8_t dvi_channel) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto value = read(slave, static_cast<std::uint16_t>(reg + i), dvi_channel);
    // From the refused byte on, out keeps its old content.
    if (!value) return false;
    out[i] = *value;
  }
  return true;
}

std::uint8_t kite_i2c_bus::eeprom_byte(std::uint16_t address) const { return peek(kite_eeprom_slave, address, 1); }

void kite_i2c_bus::set_eeprom_byte(std::uint16_t address, std::uint8_t value) {
  poke(kite_eeprom_slave, address, value, 1);
}

std::uint8_t kite_i2c_bus::sensor_byte(std::uint16_t address, std::uint8_t dvi_channel) const {
  return peek(sensor_slave_, address, dvi_channel);
}

void kite_i2c_bus::set_sensor_byte(std::uint16_t address, std::uint8_t value, std::uint8_t dvi_channel) {
  poke(sensor_slave_, address, value, dvi_channel);
}

void kite_i2c_bus::fail(std::uint8_t slave, std::optional<std::uint16_t> reg) { faults_.push_back({slave, reg}); }

void kite_i2c_bus::clear_faults() { faults_.clear(); }

}  // namespace sim
