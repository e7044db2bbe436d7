#pragma once

// The transfer journal of one simulated module: the register transfers in
// order, each with the SPI transfer it started, and the anomalies that show a
// routing fault in the host software; the latest `kept_entries` of each.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tq/latest_entries.h"

namespace sim {

enum class command : std::uint8_t { read, write };

// A transfer status as the module answers it (0 ok, 1 no acknowledge,
// 102 time-out).
enum status : std::uint32_t { status_ok = 0, status_nack = 1, status_timeout = 102 };

// One transfer of the sensor's SPI master: the device register it starts at
// (without the read bit), its direction and the bytes it moved.
struct spi_transfer {
  sim::command direction = command::write;
  std::uint8_t address = 0;
  std::vector<std::uint8_t> bytes;

  bool operator==(const spi_transfer&) const = default;
};

struct transfer_record {
  sim::command command = command::read;
  std::uint32_t apb_address = 0;
  std::optional<int> bus;           // set for an I2C window access
  std::uint8_t selected_slave = 0;  // of that bus, at the time of the access
  std::uint8_t mode_bits = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes;  // written, or read back
  std::uint32_t status = status_ok;
  std::optional<spi_transfer> spi;  // the SPI transfer this write started
};

enum class anomaly_kind : std::uint8_t {
  eeprom_write,
  bus1_read,
  power_gated_access,
  absent_slave,
  foreign_slave_address,  // slaveAddr other than 0x1E
  foreign_channel,        // channel other than 0
  address_width,          // a slave addressed with a width other than 2
};

struct anomaly {
  anomaly_kind kind;
  std::uint32_t apb_address = 0;
  std::uint32_t value = 0;  // the slave, slaveAddr, channel or width concerned
};

std::string to_string(anomaly_kind kind);

class journal {
 public:
  static constexpr std::size_t kept_entries = tq::latest_entries<transfer_record>::kept;

  void add(transfer_record record);
  void add(anomaly a);
  void clear();

  std::vector<transfer_record> transfers() const;
  // The transfers added since the last clear, kept or not.
  std::size_t transfer_count() const;
  std::vector<anomaly> anomalies() const;

  // Small assertions for tests: the writes to a bridge or window address,
  // and whether an anomaly of a kind was seen.
  std::vector<transfer_record> writes_to(std::uint32_t apb_address) const;
  std::vector<spi_transfer> spi_transfers() const;
  std::size_t count(anomaly_kind kind) const;
  bool clean() const { return anomalies().empty(); }

 private:
  mutable std::mutex mutex_;
  tq::latest_entries<transfer_record> transfers_;
  std::size_t transfers_added_ = 0;
  tq::latest_entries<anomaly> anomalies_;
};

}  // namespace sim
