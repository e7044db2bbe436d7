/*
 * Models the register-driven SPI master of a sensor: one transmit word is decoded into a single
 * read or write on an array of device bytes. The register lookup tells a caller where the master's
 * four registers lie, and the transfer itself works on plain values and keeps no state.
 */
#include "sim/spi_master.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t read_bit = 0x80;
constexpr std::uint32_t word_bytes = 4;
// The count and the address byte come first in the transmit word.
constexpr std::uint32_t data_bytes_in_word = word_bytes - 2;

// Index 0 is the most significant byte: for 0x03051234, index 1 shifts by 16 and gives 0x05.
std::uint8_t byte_of(std::uint32_t word, std::uint32_t index) {
  return static_cast<std::uint8_t>(word >> (8 * (word_bytes - 1 - index)));
}

// Addresses wrap at the end of the device, which keeps the index inside the array for any start.
std::uint8_t device_address(std::uint32_t start, std::uint32_t offset) {
  return static_cast<std::uint8_t>((start + offset) % spi_device_size);
}

}  // namespace

// A map lacking one of the four fields yields nullopt, meaning a sensor without this master.
std::optional<spi_master_registers> spi_master_registers_of(const sensor_map& map) {
  const auto* enable = map.find("general_enable");
  const auto* transmit = map.find("general_tx_buf");
  const auto* trigger = map.find("general_sttrig");
  const auto* receive = map.find("general_rx_buf");
  if (enable == nullptr || transmit == nullptr || trigger == nullptr || receive == nullptr) return std::nullopt;
  // Turns a bit position into a big-endian byte offset: lsb 24 gives the field's address itself,
  // lsb 0 gives address + 3.
  const auto word = [](const register_field& buffer) { return buffer.address + 3 - (buffer.lsb >> 3); };
  return spi_master_registers{enable->address, word(*transmit), trigger->address, word(*receive)};
}

spi_exchange run_spi_transfer(std::uint32_t transmit_word, spi_device_bytes& device) {
  const std::uint32_t count = byte_of(transmit_word, 0);
  const auto address = byte_of(transmit_word, 1);
  // The count includes the address byte. Without the zero case, 0 - 1 would wrap to a huge count
  // and move the maximum.
  const auto moved = count == 0 ? 0u : count - 1;
  spi_exchange exchange;
  exchange.transfer.address = static_cast<std::uint8_t>(address & ~read_bit);
  if ((address & read_bit) != 0) {
    exchange.transfer.direction = command::read;
    std::uint32_t received = 0;
    for (std::uint32_t i = 0; i < std::min(moved, word_bytes); ++i) {
      const auto value = device[device_address(exchange.transfer.address, i)];
      exchange.transfer.bytes.push_back(value);
      // The first byte read lands in the top byte; bytes not read stay zero.
      received |= std::uint32_t{value} << (8 * (word_bytes - 1 - i));
    }
    exchange.receive_word = received;
  } else {
    exchange.transfer.direction = command::write;
    // 0x03051234 has count 3, so two bytes move: 0x12 to address 5 and 0x34 to address 6. Larger
    // counts stop there, as the word holds no more data.
    for (std::uint32_t i = 0; i < std::min(moved, data_bytes_in_word); ++i) {
      const auto value = byte_of(transmit_word, 2 + i);
      device[device_address(address, i)] = value;
      exchange.transfer.bytes.push_back(value);
    }
  }
  return exchange;
}

}  // namespace sim
