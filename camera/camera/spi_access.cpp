/*
 * Reaches devices behind the SPI master by reading and writing whole 32-bit sensor registers,
 * whose addresses are looked up by name in the mode's register map. Writes and reads share
 * spi_transfer(), which checks the lengths, prepares the master, places the command word and
 * starts it without waiting for the end. spi_read() then checks the busy bit and takes the answer
 * from the receive buffer. Each exit goes through answer(), directly or by way of a helper, so the
 * returned code and the error record agree.
 */
#include "camera/spi_access.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t busy_bit = 1u << 24;  // also the start bit
constexpr std::uint32_t enable_bit = 1u << 16;
// Bits 8 to 15 hold the byte count; the other bits of that register are preserved.
constexpr std::uint32_t bidir_count_mask = 0xFFu << 8;
// The command word holds the byte count and three address or data bytes.
constexpr unsigned max_transfer_bytes = 3;
constexpr unsigned max_read_bytes = 4;

constexpr const char* not_registered = "spi registers are not registered.";
constexpr const char* not_ready = "spi is not ready";
constexpr const char* get_enable_failed = "failed to get general enable";
constexpr const char* set_enable_failed = "failed to set general enable";

// Fills the caller's error record and returns its code.
int answer(tq720_error_details_t* error, int code, const char* text) {
  set_error(error, code, text);
  return code;
}

int refuse_length(unsigned byte_count, tq720_error_details_t* error) {
  log_error("number_of_bytes is {}, it is length error.", byte_count);
  return answer(error, -1, "the sum of addressLength and dataLength must be less than or equal to 3");
}

// The first entry under one of the names, compared whole; an entry at
// address 0 does not count.
const register_definition_t* find_entry(const std::vector<register_definition_t>& register_map,
                                        std::initializer_list<std::string_view> names) {
  // The map's order decides, not the order of the names: with both spellings present, the entry
  // that comes first in the map is taken.
  for (const auto& entry : register_map) {
    if (entry.address == 0) continue;
    for (const auto name : names) {
      if (entry.name == name) return &entry;
    }
  }
  return nullptr;
}

// The generator accepts both spellings of this register.
const register_definition_t* find_general_enable(const std::vector<register_definition_t>& register_map) {
  return find_entry(register_map, {"genaral_enable", "general_enable"});
}

int refuse_unregistered(tq720_error_details_t* error) {
  log_error("SPI register not registerd");
  return answer(error, -1, not_registered);
}

// The 32-bit register that holds a buffer field starting at the entry's bit.
std::uint32_t buffer_word_address(const register_definition_t& buffer) {
  // The bit position counts in whole bytes, and higher bits lie at lower addresses: for an entry
  // at 0x100, lsb 0 gives 0x103, lsb 8 gives 0x102 and lsb 24 gives 0x100.
  return buffer.address + 3 - (buffer.lsb >> 3);
}

bool read_word(tq720_usb_control& control, std::uint32_t address, std::uint32_t& out) {
  return control.read_sensor_register_field(address, 0, 31, out);
}
bool write_word(tq720_usb_control& control, std::uint32_t address, std::uint32_t value) {
  return control.write_sensor_register_field(address, 0, 31, value);
}

// Byte count, address bytes, data bytes (each least significant first),
// packed most significant byte first.
std::uint32_t command_word(std::uint8_t byte_count, std::uint32_t address, unsigned address_length, std::uint32_t value,
                           unsigned data_length) {
  // Slots not filled stay zero. The two lengths must sum to at most 3 or the loops would run past
  // the array; spi_transfer() checks this first. Count 3, address 0x1234 in two bytes and value
  // 0x56 in one give the bytes 03 34 12 56 and the word 0x03341256.
  std::array<std::uint8_t, 4> bytes{byte_count};
  std::size_t next = 1;
  for (unsigned i = 0; i < address_length; ++i) bytes[next++] = static_cast<std::uint8_t>(address >> (8 * i));
  for (unsigned i = 0; i < data_length; ++i) bytes[next++] = static_cast<std::uint8_t>(value >> (8 * i));
  std::uint32_t word = 0;
  for (const auto byte : bytes) word = (word << 8) | byte;
  return word;
}

std::uint32_t reverse_bytes(std::uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

std::uint32_t lowest_bytes(std::uint32_t word, unsigned count) {
  // Four bytes are passed through whole because shifting a 32-bit one by 32 is undefined. A count
  // of 2 keeps the mask 0xFFFF, and 0 keeps nothing.
  return count >= max_read_bytes ? word : word & ((1u << (8 * count)) - 1);
}

}  // namespace

int spi_write(tq720_usb_control& control, const std::vector<register_definition_t>& register_map, std::uint32_t address,
              std::uint8_t address_length, std::uint32_t value, std::uint8_t data_length,
              tq720_error_details_t* error) {
  const unsigned byte_count = unsigned{address_length} + data_length;
  log_debug("access bytes {} / address_size {} / data_size {}", byte_count, address_length, data_length);
  // Checked before the sum is narrowed to eight bits below, where 200 + 56 would turn into 0.
  if (byte_count > max_transfer_bytes) return refuse_length(byte_count, error);
  return spi_transfer(control, register_map, address, address_length, value, data_length,
                      static_cast<std::uint8_t>(byte_count), error);
}

int spi_transfer(tq720_usb_control& control, const std::vector<register_definition_t>& register_map,
                 std::uint32_t address, std::uint8_t address_length, std::uint32_t value, std::uint8_t data_length,
                 std::uint8_t byte_count, tq720_error_details_t* error) {
  // The limit applies to the bytes actually placed in the word, not to byte_count, which may be
  // larger: a read of 4 bytes passes byte_count 5 with a data length of 0.
  const unsigned lengths = unsigned{address_length} + data_length;
  if (lengths > max_transfer_bytes) return refuse_length(lengths, error);
  const auto* general_enable = find_general_enable(register_map);
  const auto* bidir = find_entry(register_map, {"general_bidir_3wio"});
  const auto* tx_buf = find_entry(register_map, {"general_tx_buf"});
  const auto* sttrig = find_entry(register_map, {"general_sttrig"});
  // All four registers are looked up before the first access, so an incomplete map leaves the
  // sensor untouched.
  if (general_enable == nullptr || bidir == nullptr || tx_buf == nullptr || sttrig == nullptr) {
    return refuse_unregistered(error);
  }
  log_debug("general_enable = 0x{:08x} / general_bidir_3wio = 0x{:08x} / general_tx_buf = 0x{:08x}",
            general_enable->address, bidir->address, tx_buf->address);

  std::uint32_t enable = 0;
  if (!read_word(control, general_enable->address, enable)) return answer(error, -7, get_enable_failed);
  // A transfer still running owns the buffer and the settings, so nothing is written until the
  // busy bit is down.
  if ((enable & busy_bit) != 0) return answer(error, -1, not_ready);
  std::uint32_t bidir_value = 0;
  if (!read_word(control, bidir->address, bidir_value)) return answer(error, -7, get_enable_failed);
  // The enable bit goes down before the count and the buffer are changed, and comes up again only
  // once the command word is in place.
  enable &= ~enable_bit;
  if (!write_word(control, general_enable->address, enable)) return answer(error, -7, set_enable_failed);

  // Counts the address and data bytes but not the leading count byte of the command word. With
  // lengths 3, a register value of 0xAABBCCDD becomes 0xAABB03DD.
  bidir_value = (bidir_value & ~bidir_count_mask) | (lengths << 8);
  log_debug("bidir_3wio_values {} ", bidir_value);
  if (!write_word(control, bidir->address, bidir_value)) return answer(error, -7, set_enable_failed);

  const auto word = command_word(byte_count, address, address_length, value, data_length);
  log_debug("write_value : 0x{:08x}", word);
  const auto tx_word_address = buffer_word_address(*tx_buf);
  log_debug("tx_buf_register : {} >> {}", tx_buf->address, tx_word_address);
  if (!write_word(control, tx_word_address, word)) return answer(error, -7, "failed to set spi tx_data");

  // The busy bit doubles as the start bit, so it is kept out of this write; the next one adds it,
  // at the trigger's address. If the other bits are zero, the two values are 0x00010000 and
  // 0x01010000.
  enable = (enable & ~busy_bit) | enable_bit;
  if (!write_word(control, general_enable->address, enable)) return answer(error, -7, set_enable_failed);
  if (!write_word(control, sttrig->address, enable | busy_bit)) return answer(error, -7, "failed to set sttrg");
  return answer(error, 0, error_text::success);
}

int spi_read(tq720_usb_control& control, const std::vector<register_definition_t>& register_map, std::uint32_t address,
             std::uint8_t address_length, std::uint32_t& value, std::uint8_t data_length,
             tq720_error_details_t* error) {
  // Four bytes are allowed here, one more than a write can carry, because the data comes back in
  // the receive word and takes no room in the command word.
  if (data_length > max_read_bytes) {
    log_error("SPI register read length over.");
    return answer(error, -1, "SPI register read length over.");
  }
  // The command word carries only the address bytes; more would not fit.
  if (address_length > max_transfer_bytes) return refuse_length(address_length, error);
  const auto* general_enable = find_general_enable(register_map);
  const auto* rx_buf = find_entry(register_map, {"general_rx_buf"});
  if (general_enable == nullptr || rx_buf == nullptr) return refuse_unregistered(error);

  // A read whose command did not go out answers that failure: the receive
  // word would still hold what an earlier transfer left there.
  const int sent = spi_transfer(control, register_map, address, address_length, 0, 0,
                                static_cast<std::uint8_t>(data_length + 1), error);
  // spi_transfer() has already filled the error record, so its code is passed on as it is.
  if (sent != 0) return sent;

  std::uint32_t enable = 0;
  if (!read_word(control, general_enable->address, enable)) return answer(error, -7, get_enable_failed);
  // The bit is read once, with no wait: a transfer that has not finished by now gives -1, and the
  // receive buffer is not read.
  if ((enable & busy_bit) != 0) {
    log_error("SPI communication error :  BUSY");
    return answer(error, -1, not_ready);
  }
  const auto rx_word_address = buffer_word_address(*rx_buf);
  log_debug("rx_buf_register : {} >> {}", rx_buf->address, rx_word_address);
  std::uint32_t word = 0;
  if (!read_word(control, rx_word_address, word)) return answer(error, -7, "failed to get rx buffer");
  const auto reversed = reverse_bytes(word);
  log_debug("SPI read data = 0x{:08x} >> 0x{:08x}", word, reversed);
  // The caller's value is assigned only here, so every failure leaves it as it was. A receive word
  // of 0x11223344 is reversed to 0x44332211, and a data length of 2 then yields 0x2211.
  value = lowest_bytes(reversed, data_length);
  return answer(error, 0, error_text::success);
}

}  // namespace tessera
