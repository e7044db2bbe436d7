/*
 * Reads a bounded window front to back through a block-read callable.
 */
#include "device/eeprom_view.h"

#include <stdexcept>

namespace tessera {

bool eeprom_view_reader::read(std::uint8_t* buffer, std::uint64_t length) {
  // The first test keeps the subtraction from wrapping; size 16, position 12, length 8 raises
  // because 12 > 8.
  if (length > size_ || position_ > size_ - length) throw std::runtime_error("invalid length");
  if (!read_(offset_ + position_, buffer, length)) return false;
  position_ += length;
  return true;
}

stream_read_callable eeprom_view_reader::source() const {
  return [reader = *this](std::uint8_t* buffer, std::uint64_t length) mutable { return reader.read(buffer, length); };
}

}  // namespace tessera
