#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tq/clock.h"
#include "tq/latest_entries.h"
#include "tq/usb/usb_types.h"

// The simulated bus's journal: every transfer, pipe reset, plug and unplug,
// the board-level entries simulated boards add (I2C transactions,
// anomalies) and notes from tests, each with a sequence number and the
// project-clock time. One process-wide journal, sim_bus::instance().journal().
// It keeps the latest `kept_entries` entries.
namespace tq::usb {

enum class journal_kind : std::uint8_t { control, bulk, pipe_reset, plug, unplug, i2c, i2c_burst, anomaly, note };

struct journal_entry {
  std::uint64_t sequence = 0;
  tq::clock::time_point time{};
  journal_kind kind = journal_kind::note;
  std::string device;  // the device's path (empty for notes)

  // control: the setup packet and its data stage (what was sent or answered)
  setup_packet setup{};
  // bulk and interrupt transfers, pipe resets: the endpoint
  std::uint8_t endpoint = 0;
  std::size_t requested = 0;
  std::size_t transferred = 0;
  transfer_status status = transfer_status::ok;
  std::vector<std::uint8_t> data;  // control data, bulk data when recorded, I2C bytes

  // i2c: one transaction on a board's bus
  bool i2c_read = false;
  std::uint16_t slave = 0;
  std::uint32_t address = 0;
  std::uint32_t i2c_result = 0;  // 0 acknowledged, 1 not acknowledged, 102 time-out
  // i2c_burst: one burst a board's engine sent on a channel's sensor bus to
  // `slave` (8-bit form), `data` its bytes (register address first)
  std::uint32_t channel = 0;

  std::string text;  // anomalies and notes
};

// One line per entry without sequence number and time, stable for golden
// files; with `with_time` the line starts with both.
TQ_USB_API std::string to_text(const journal_entry& entry, bool with_time = false);
TQ_USB_API std::string to_text(const std::vector<journal_entry>& entries, bool with_time = false);

class TQ_USB_API journal {
 public:
  static constexpr std::size_t kept_entries = tq::latest_entries<journal_entry>::kept;

  void add(journal_entry entry);  // numbers and stamps it
  void note(std::string text);

  // Off: nothing is recorded (benchmarks). On by default.
  void set_enabled(bool enabled);
  bool enabled() const;
  // Bulk transfers carry their data only when asked for.
  void set_record_bulk_data(bool record);
  bool record_bulk_data() const;

  void clear();
  std::vector<journal_entry> entries() const;
  // Entries numbered above `sequence` (sequence numbers never restart).
  std::vector<journal_entry> entries_after(std::uint64_t sequence) const;
  std::uint64_t last_sequence() const;

  // Small assertions: entries of a kind, optionally of one device.
  std::vector<journal_entry> of_kind(journal_kind kind, const std::string& device = {}) const;
  std::size_t count(journal_kind kind, const std::string& device = {}) const;
  // Control transfers with this bRequest.
  std::vector<journal_entry> control_requests(std::uint8_t request, const std::string& device = {}) const;

 private:
  mutable std::mutex mutex_;
  tq::latest_entries<journal_entry> entries_;
  std::uint64_t next_sequence_ = 1;
  // Written under the lock, read without it by every transfer.
  std::atomic<bool> enabled_{true};
  std::atomic<bool> record_bulk_data_{false};
};

}  // namespace tq::usb
