/*
 * Records USB and board events in order and turns them into text. Entries pass through add, which
 * numbers and stamps them under the lock; the query functions return copies, so callers can work
 * on them while recording goes on. The text functions use only the entries they are given and need
 * no lock.
 */
#include "tq/usb/journal.h"

#include <algorithm>
#include <cstdio>

namespace tq::usb {
namespace {

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (const auto b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

std::string describe(const journal_entry& e) {
  char line[160];
  // The fixed part of a line goes through the buffer, while data and free text are appended as
  // strings and so are not cut at its size. A control write of four bytes may read "control 40 b2
  // 0001 0000 0004 ok 01020304"; without data the trailing space is left out too.
  switch (e.kind) {
    case journal_kind::control:
      std::snprintf(line, sizeof line, "control %02x %02x %04x %04x %04x %s", e.setup.request_type, e.setup.request,
                    e.setup.value, e.setup.index, e.setup.length, to_string(e.status));
      return line + (e.data.empty() ? std::string() : " " + hex_bytes(e.data));
    case journal_kind::bulk:
      // Shows the bytes moved before the bytes asked for, so a short read of 512 gives for example
      // "100/512".
      std::snprintf(line, sizeof line, "bulk %02x %zu/%zu %s", e.endpoint, e.transferred, e.requested,
                    to_string(e.status));
      return line + (e.data.empty() ? std::string() : " " + hex_bytes(e.data));
    case journal_kind::pipe_reset:
      std::snprintf(line, sizeof line, "pipe_reset %02x", e.endpoint);
      return line;
    case journal_kind::plug:
      return "plug";
    case journal_kind::unplug:
      return "unplug";
    case journal_kind::i2c:
      std::snprintf(line, sizeof line, "i2c %s %02x %08x %u", e.i2c_read ? "read" : "write", e.slave, e.address,
                    e.i2c_result);
      return line + (e.data.empty() ? std::string() : " " + hex_bytes(e.data));
    case journal_kind::i2c_burst:
      std::snprintf(line, sizeof line, "i2c_burst ch%u %02x", e.channel, e.slave);
      return line + (e.data.empty() ? std::string() : " " + hex_bytes(e.data));
    case journal_kind::anomaly:
      return "anomaly " + e.text;
    case journal_kind::note:
      return "note " + e.text;
  }
  return {};
}

}  // namespace

// Without the time the sequence number is left out as well, so texts of two runs can be compared.
std::string to_text(const journal_entry& entry, bool with_time) {
  std::string text;
  if (with_time) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%llu %lld ", static_cast<unsigned long long>(entry.sequence),
                  static_cast<long long>(entry.time.time_since_epoch().count()));
    text = prefix;
  }
  if (!entry.device.empty()) text += entry.device + " ";
  return text + describe(entry);
}

std::string to_text(const std::vector<journal_entry>& entries, bool with_time) {
  std::string text;
  for (const auto& e : entries) text += to_text(e, with_time) + "\n";
  return text;
}

// Any sequence and time set by the caller are overwritten. Both are given under the lock, so
// stored order follows the numbers, and a disabled journal uses up no number.
void journal::add(journal_entry entry) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  entry.sequence = next_sequence_++;
  entry.time = tq::clock::now();
  // Only the payload is dropped; the endpoint, the counts and the status stay.
  if (entry.kind == journal_kind::bulk && !record_bulk_data_) entry.data.clear();
  entries_.push(std::move(entry));
}

void journal::note(std::string text) {
  journal_entry entry;
  entry.kind = journal_kind::note;
  entry.text = std::move(text);
  add(std::move(entry));
}

// Taking the lock that add holds means that once a call with false returns, no entry is added
// until recording is enabled again.
void journal::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool journal::enabled() const { return enabled_.load(std::memory_order_acquire); }

void journal::set_record_bulk_data(bool record) {
  std::lock_guard lock(mutex_);
  record_bulk_data_ = record;
}

bool journal::record_bulk_data() const { return record_bulk_data_.load(std::memory_order_acquire); }

// The numbering goes on after a clear, so a sequence number remembered earlier still works with
// entries_after.
void journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<journal_entry> journal::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

// The comparison is strict: passing an earlier last_sequence result gives just the entries
// recorded since then that are still held.
std::vector<journal_entry> journal::entries_after(std::uint64_t sequence) const {
  std::lock_guard lock(mutex_);
  std::vector<journal_entry> after;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(after),
               [&](const journal_entry& e) { return e.sequence > sequence; });
  return after;
}

std::uint64_t journal::last_sequence() const {
  std::lock_guard lock(mutex_);
  return next_sequence_ - 1;
}

// An empty device name selects every device; otherwise the name must match exactly, including
// case.
std::vector<journal_entry> journal::of_kind(journal_kind kind, const std::string& device) const {
  std::lock_guard lock(mutex_);
  std::vector<journal_entry> found;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(found),
               [&](const journal_entry& e) { return e.kind == kind && (device.empty() || e.device == device); });
  return found;
}

std::size_t journal::count(journal_kind kind, const std::string& device) const { return of_kind(kind, device).size(); }

// Filters the copy from of_kind, so the lock is already released here. The request type is not
// compared, so reads and writes with the same request code both come back.
std::vector<journal_entry> journal::control_requests(std::uint8_t request, const std::string& device) const {
  auto controls = of_kind(journal_kind::control, device);
  std::erase_if(controls, [&](const journal_entry& e) { return e.setup.request != request; });
  return controls;
}

}  // namespace tq::usb
