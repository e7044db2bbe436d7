#pragma once

// The SPI master of a sensor: four of the sensor's registers (general enable,
// transmit word, start trigger, receive word) drive transfers to a device of
// 128 byte registers.

#include <cstdint>
#include <optional>

#include "sim/journal.h"
#include "sim/sensor_map.h"

namespace sim {

// Addresses of the 32-bit sensor registers the master uses. A buffer's word
// is at its field address + 3 - (start bit / 8), as the host computes it.
struct spi_master_registers {
  std::uint32_t general_enable = 0;
  std::uint32_t transmit_word = 0;
  std::uint32_t start_trigger = 0;
  std::uint32_t receive_word = 0;
};

inline constexpr std::uint32_t spi_busy_bit = 1u << 24;
inline constexpr std::uint32_t spi_start_bit = 1u << 24;

// The registers of the map's "general_enable", "general_tx_buf",
// "general_sttrig" and "general_rx_buf"; none when one is missing.
std::optional<spi_master_registers> spi_master_registers_of(const sensor_map& map);

struct spi_exchange {
  spi_transfer transfer;
  std::optional<std::uint32_t> receive_word;  // set by a read
};

// Runs the transfer a transmit word commands. Its bytes, most significant
// first: the byte count, one address byte, then the data bytes least
// significant first. Address bit 7 set reads count - 1 bytes from
// (address & 0x7F) into the receive word from its top byte (at most four,
// the rest 0); else count - 1 bytes are written from the address on (at most
// the two the word holds). Addresses wrap within the 128 registers.
spi_exchange run_spi_transfer(std::uint32_t transmit_word, spi_device_bytes& device);

}  // namespace sim
