/*
 * Computes the checksum bit by bit without a lookup table; a length of 0 returns 0 and never
 * touches the pointer.
 */
#include "config/records/crc8.h"

namespace tessera {

std::uint8_t compute_crc8(const std::uint8_t* bytes, std::size_t length) noexcept {
  constexpr std::uint8_t polynomial = 0xD5;
  std::uint8_t crc = 0;
  for (std::size_t index = 0; index < length; ++index) {
    crc ^= bytes[index];
    for (int bit = 0; bit < 8; ++bit) {
      // The cast drops the bit shifted out at the top; the single byte 0x01 ends as 0xD5.
      crc = (crc & 0x80u) != 0 ? static_cast<std::uint8_t>((crc << 1) ^ polynomial)
                               : static_cast<std::uint8_t>(crc << 1);
    }
  }
  return crc;
}

}  // namespace tessera
