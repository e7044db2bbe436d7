/*
 * Records the transfers and anomalies of a simulated module for later inspection. Additions,
 * queries and clearing take the same mutex, and queries return copies, so a caller can examine a
 * result while other threads keep adding.
 */
#include "sim/journal.h"

#include <algorithm>

namespace sim {

std::string to_string(anomaly_kind kind) {
  switch (kind) {
    case anomaly_kind::eeprom_write: return "eeprom write";
    case anomaly_kind::bus1_read: return "bus 1 read";
    case anomaly_kind::power_gated_access: return "access while power-gated";
    case anomaly_kind::absent_slave: return "absent slave";
    case anomaly_kind::foreign_slave_address: return "slaveAddr other than 0x1E";
    case anomaly_kind::foreign_channel: return "channel other than 0";
    case anomaly_kind::address_width: return "address width other than 2";
  }
  // Reached for a value outside the enumeration; leaving default out of the switch lets the
  // compiler warn about an enumerator without a text.
  return "unknown anomaly";
}

void journal::add(transfer_record record) {
  std::lock_guard lock(mutex_);
  transfers_.push(std::move(record));
  // Counted apart from the container, so transfer_count reports the additions since the last clear
  // whatever the container still holds.
  ++transfers_added_;
}

void journal::add(anomaly a) {
  std::lock_guard lock(mutex_);
  anomalies_.push(a);
}

void journal::clear() {
  // One lock covers both lists and the counter, so no reader sees them half cleared.
  std::lock_guard lock(mutex_);
  transfers_.clear();
  transfers_added_ = 0;
  anomalies_.clear();
}

std::vector<transfer_record> journal::transfers() const {
  std::lock_guard lock(mutex_);
  return {transfers_.begin(), transfers_.end()};
}

std::size_t journal::transfer_count() const {
  std::lock_guard lock(mutex_);
  return transfers_added_;
}

std::vector<anomaly> journal::anomalies() const {
  std::lock_guard lock(mutex_);
  return {anomalies_.begin(), anomalies_.end()};
}

// Matches the start address of a write exactly; a longer write that begins lower and runs across
// the address is not found.
std::vector<transfer_record> journal::writes_to(std::uint32_t apb_address) const {
  std::lock_guard lock(mutex_);
  std::vector<transfer_record> found;
  std::copy_if(transfers_.begin(), transfers_.end(), std::back_inserter(found), [&](const transfer_record& r) {
    return r.command == command::write && r.apb_address == apb_address;
  });
  return found;
}

std::vector<spi_transfer> journal::spi_transfers() const {
  std::lock_guard lock(mutex_);
  std::vector<spi_transfer> found;
  for (const auto& record : transfers_) {
    if (record.spi) found.push_back(*record.spi);
  }
  return found;
}

std::size_t journal::count(anomaly_kind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(anomalies_.begin(), anomalies_.end(), [&](const anomaly& a) { return a.kind == kind; }));
}

}  // namespace sim
