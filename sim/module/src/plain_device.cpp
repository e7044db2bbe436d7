/*
 * Models a device as a sparse map of bytes that accepts any address width. Bytes never written
 * read as 0.
 */
#include "sim/plain_device.h"

namespace sim {

i2c_result plain_device::read(std::uint32_t address, unsigned, std::span<std::uint8_t> out) {
  if (!transfer_size_fits(out.size())) return {status_nack, {}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto found = bytes_.find(static_cast<std::uint32_t>(address + i));
    out[i] = found == bytes_.end() ? 0 : found->second;
  }
  return {};
}

// Width does not affect where bytes land; it is only logged. A write of a refused size changes
// nothing and leaves no log entry.
i2c_result plain_device::write(std::uint32_t address, unsigned width, std::span<const std::uint8_t> data) {
  if (!transfer_size_fits(data.size())) return {status_nack, {}};
  for (std::size_t i = 0; i < data.size(); ++i) bytes_[static_cast<std::uint32_t>(address + i)] = data[i];
  writes_.push_back({address, width, {data.begin(), data.end()}});
  return {};
}

}  // namespace sim
