/*
 * Simulates the sensor's registers as a sparse map of big-endian bytes. Reads first advance any
 * scripted registers and then patch the SPI busy bit into the output; writes store their bytes and
 * may start an SPI transfer, whose result waits for take_spi_transfer. Powering down returns
 * registers, scripts and the SPI device to their starting state.
 */
#include "sim/sensor.h"

#include <stdexcept>
#include <utility>

namespace sim {

sensor::sensor(sensor_description description) : description_(std::move(description)) { reset(); }

// Scripts begin again from their first value, including those added later, because script stores
// them in the description. A held SPI busy fault is not touched.
void sensor::reset() {
  bytes_.clear();
  for (const auto& [address, value] : description_.reset_values) store(address, value);
  pending_.clear();
  spi_device_ = description_.spi_reset;
  for (const auto& [address, script] : description_.scripted) {
    pending_[address] = std::deque<std::uint32_t>(script.values.begin(), script.values.end());
  }
}

void sensor::set_enabled(bool enabled) {
  // Only the change from on to off resets; disabling a sensor that is already off keeps its
  // contents.
  if (enabled_ && !enabled) reset();
  enabled_ = enabled;
}

// The most significant byte goes first: 0x11223344 puts 0x11 at the address itself.
void sensor::store(std::uint32_t address, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes_[address + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A read that covers a scripted register whole takes its next value.
void sensor::apply_scripts(std::uint32_t first, std::size_t count) {
  // Computed in 64 bits so that a read at the top of the address space does not wrap.
  const std::uint64_t end = std::uint64_t{first} + count;
  for (auto& [address, script] : description_.scripted) {
    // A partial read leaves the queue alone. With values 1 and 2 and a final value of 9, whole
    // reads give 1, 2, 9, 9.
    if (address < first || std::uint64_t{address} + 4 > end) continue;
    auto& pending = pending_[address];
    if (pending.empty()) {
      store(address, script.final_value);
    } else {
      store(address, pending.front());
      pending.pop_front();
    }
  }
}

i2c_result sensor::read(std::uint32_t address, unsigned width, std::span<std::uint8_t> out) {
  if (auto refused = refuse_other_width(width)) return *refused;
  if (!transfer_size_fits(out.size())) return {status_nack, {}};
  // Comes after both refusals, so a rejected read uses up no scripted value.
  apply_scripts(address, out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto found = bytes_.find(static_cast<std::uint32_t>(address + i));
    out[i] = found == bytes_.end() ? 0 : found->second;
  }
  show_spi_busy(address, out);
  return {};
}

i2c_result sensor::write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) {
  if (auto refused = refuse_other_width(width)) return *refused;
  if (!transfer_size_fits(data.size())) return {status_nack, {}};
  for (std::size_t i = 0; i < data.size(); ++i) bytes_[static_cast<std::uint32_t>(address + i)] = data[i];
  run_triggered_spi_transfer(address, data.size());
  return {};
}

// The busy bit lives in the top byte of the big-endian general enable
// register; the master finishes every transfer at once, so only the fault
// shows it set.
void sensor::show_spi_busy(std::uint32_t first, std::span<std::uint8_t> out) {
  if (!description_.spi_master) return;
  const auto busy_byte = description_.spi_master->general_enable;
  if (busy_byte < first || busy_byte - first >= out.size()) return;
  // Taken before the countdown, so a fault with 2 reads shows busy in exactly two reads that cover
  // the byte. Without a count it stays until it is replaced or cleared. Only the output is
  // patched, not the stored register.
  const bool busy = spi_busy_.has_value();
  if (spi_busy_ && spi_busy_->reads && --*spi_busy_->reads == 0) spi_busy_.reset();
  auto& shown = out[busy_byte - first];
  shown = static_cast<std::uint8_t>(busy ? shown | (spi_busy_bit >> 24) : shown & ~(spi_busy_bit >> 24));
}

void sensor::run_triggered_spi_transfer(std::uint32_t first, std::size_t count) {
  // Drops a transfer nobody took, so what is left always belongs to the latest accepted write.
  spi_transfer_.reset();
  if (!description_.spi_master || spi_busy_) return;
  const auto& registers = *description_.spi_master;
  const auto touched = registers.start_trigger < first + count && first < registers.start_trigger + 4;
  // The whole stored register is tested, not just the written bytes. The start bit is not cleared
  // here, so each further write touching the register while it is set runs another transfer.
  if (!touched || (register_value(registers.start_trigger) & spi_start_bit) == 0) return;
  auto exchange = run_spi_transfer(register_value(registers.transmit_word), spi_device_);
  if (exchange.receive_word) store(registers.receive_word, *exchange.receive_word);
  spi_transfer_ = std::move(exchange.transfer);
}

std::uint32_t sensor::register_value(std::uint32_t address) const {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const auto found = bytes_.find(address + i);
    value = (value << 8) | (found == bytes_.end() ? 0u : found->second);
  }
  return value;
}

std::uint32_t sensor::field(std::uint32_t address, unsigned lsb, unsigned msb) const {
  if (msb < lsb || msb > 31) throw std::invalid_argument("sensor field bits out of order or above 31");
  const auto width = msb - lsb + 1;
  // Built in 64 bits because a full field of 32 bits would make a 32-bit shift undefined. Bits 8
  // to 11 of 0xA50 give 0xA50 >> 8 = 0xA, masked with 0xF, so 10.
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  return static_cast<std::uint32_t>((register_value(address) >> lsb) & mask);
}

void sensor::script(std::uint32_t address, scripted_register script) {
  pending_[address] = std::deque<std::uint32_t>(script.values.begin(), script.values.end());
  description_.scripted[address] = std::move(script);
}

void sensor::hold_spi_busy(std::optional<spi_busy_fault> fault) {
  // A count of 0 means no fault; kept, it would wrap in the countdown and hold the bit almost
  // forever.
  spi_busy_ = fault && fault->reads == std::uint64_t{0} ? std::nullopt : fault;
}

std::optional<spi_transfer> sensor::take_spi_transfer() { return std::exchange(spi_transfer_, std::nullopt); }

std::uint8_t sensor::spi_register(std::uint8_t address) const { return spi_device_.at(address); }

}  // namespace sim
