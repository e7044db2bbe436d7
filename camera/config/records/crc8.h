#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera {

// CRC-8/DVB-S2: polynomial 0xD5, initial value 0, most significant bit
// first, no reflection, no final XOR.
std::uint8_t compute_crc8(const std::uint8_t* bytes, std::size_t length) noexcept;

}  // namespace tessera
