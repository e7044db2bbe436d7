/*
 * Serves reads from a fixed byte image and refuses writes with a NACK that carries the
 * eeprom_write anomaly. An image shorter than the memory leaves 0xFF behind it, and a longer one
 * is cut.
 */
#include "sim/eeprom.h"

#include <algorithm>

namespace sim {

eeprom::eeprom(std::span<const std::uint8_t> contents) {
  bytes_.fill(0xFF);
  std::copy_n(contents.begin(), std::min(contents.size(), bytes_.size()), bytes_.begin());
}

i2c_result eeprom::read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) {
  if (auto refused = refuse_other_width(width)) return *refused;
  // The address is checked before the subtraction, so size - address cannot wrap; comparing
  // address + out.size() instead could overflow.
  if (!transfer_size_fits(out.size()) || address > size || out.size() > size - address) return {status_nack, {}};
  std::copy_n(bytes_.begin() + address, out.size(), out.begin());
  return {};
}

i2c_result eeprom::write(std::uint32_t, unsigned, std::span<const std::uint8_t>) {
  return {status_nack, anomaly_kind::eeprom_write};
}

}  // namespace sim
