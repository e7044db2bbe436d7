#include "sim/sensor.h"

#include <stdexcept>

namespace sim {

sensor::sensor(sensor_description description) : description_(std::move(description)) { reset(); }

void sensor::reset() {
  bytes_.clear();
  for (const auto& [address, value] : description_.reset_values) store(address, value);
  pending_.clear();
  for (const auto& [address, script] : description_.scripted) {
    pending_[address] = std::deque<std::uint32_t>(script.values.begin(), script.values.end());
  }
}

void sensor::set_enabled(bool enabled) {
  if (enabled_ && !enabled) reset();
  enabled_ = enabled;
}

void sensor::store(std::uint32_t address, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes_[address + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A read that covers a scripted register whole takes its next value.
void sensor::apply_scripts(std::uint32_t first, std::size_t count) {
  const std::uint64_t end = std::uint64_t{first} + count;
  for (auto& [address, script] : description_.scripted) {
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
  apply_scripts(address, out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto found = bytes_.find(static_cast<std::uint32_t>(address + i));
    out[i] = found == bytes_.end() ? 0 : found->second;
  }
  return {};
}

i2c_result sensor::write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) {
  if (auto refused = refuse_other_width(width)) return *refused;
  if (!transfer_size_fits(data.size())) return {status_nack, {}};
  for (std::size_t i = 0; i < data.size(); ++i) bytes_[static_cast<std::uint32_t>(address + i)] = data[i];
  return {};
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
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  return static_cast<std::uint32_t>((register_value(address) >> lsb) & mask);
}

void sensor::script(std::uint32_t address, scripted_register script) {
  pending_[address] = std::deque<std::uint32_t>(script.values.begin(), script.values.end());
  description_.scripted[address] = std::move(script);
}

}  // namespace sim
