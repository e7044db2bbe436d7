#include "acquisition/raw_recorder.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "acquisition/raw_part_file.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t kBufferedParts = 400;

std::string raw_file_name(std::uint32_t uid, std::uint32_t index, char mode) {
  return fmt::format("./uid{:08X}_fn{:04d}_{}_raw.bin", uid, index, mode);
}

// Recording errors are logged and the part is skipped; the stream goes on.
void log_write_failure(part_file_write failure, const std::string& file_name) {
  if (failure == part_file_write::not_opened) {
    log_error("[data_collector::write_raw_data] Open File error {}", file_name);
  } else {
    log_error("[data_collector::write_raw_data] Write File error {}", file_name);
  }
}

}  // namespace

void log_recording_end(const recording_position& end) {
  // The index of the last file on disk, not of the last part tried.
  if (end.buffered) {
    log_info("buffered_mode last file index is {}", end.last_written);
  } else {
    log_info("direct_mode last file index is {}", end.last_written);
  }
  if (end.unwritten != 0) log_error("{} raw parts could not be written", end.unwritten);
}

raw_recorder::raw_recorder(std::size_t part_size, part_identifier identify, recording_position resumed)
    : part_size_(part_size), identify_(std::move(identify)), resumed_(resumed), unwritten_count_(resumed.unwritten) {}

raw_recorder::~raw_recorder() { stop(); }

void raw_recorder::set_raw_data_writing(bool enable, bool buffered, std::uint32_t uid) {
  const std::lock_guard lock(switches_mutex_);
  wanted_ = {enable, buffered, uid};
}

void raw_recorder::end_recording() {
  const std::lock_guard lock(switches_mutex_);
  wanted_.enable = false;
}

void raw_recorder::record_part(const std::uint8_t* part) {
  const std::lock_guard recording(recording_mutex_);
  if (stopped_) return;
  switches wanted;
  {
    const std::lock_guard lock(switches_mutex_);
    wanted = wanted_;
  }
  apply(wanted);
  if (!applied_.enable) return;
  const std::optional<std::uint32_t> uid = filing_uid(part);
  if (!uid) return;
  if (applied_.buffered) {
    store_raw_part_buffered(part, *uid);
  } else {
    write_raw_part_direct(part, *uid);
  }
}

bool raw_recorder::is_writing_raw_data() const {
  return std::int64_t{written_count_.load()} < std::int64_t{buffered_count_.load()} || flush_requested_.load();
}

void raw_recorder::apply(const switches& wanted) {
  // Only a recording that is on from the first part goes on from where the
  // one before this recorder stood.
  recording_position start = std::exchange(resumed_, {});
  if (wanted.enable != applied_.enable) {
    // A new recording reuses the counters and the buffer, so it waits until
    // the last one is written.
    if (wanted.enable && is_writing_raw_data()) return;
    if (wanted.enable) {
      buffered_count_.store(0);
      written_count_.store(0);
      // A recording without a numbering is not one to go on.
      if (!start.numbering) start = {};
      unwritten_count_.store(start.unwritten);
      numbering_ = start.numbering ? start.numbering : part_numbering::join();
      last_written_index_.store(start.last_written);
      last_named_uid_.reset();
      if (wanted.buffered && !part_buffer_) start_flush_thread();
    } else {
      // Parts held still carry their numbers.
      numbering_.reset();
      // A buffered recording ends once the flush thread wrote what it holds;
      // with none running, all it took in is written. Without a buffer it
      // kept nothing.
      if (!applied_.buffered || (part_buffer_ && !request_flush(true))) {
        log_recording_end({nullptr, unwritten_count_.load(), last_written_index_.load(), applied_.buffered});
      }
    }
    applied_.enable = wanted.enable;
    applied_.buffered = wanted.buffered;
  }
  applied_.uid = wanted.uid;
}

std::optional<std::uint32_t> raw_recorder::filing_uid(const std::uint8_t* part) {
  if (identify_) {
    if (const std::optional<std::uint32_t> named = identify_(part)) {
      last_named_uid_ = named;
      return named;
    }
  }
  if (last_named_uid_ && *last_named_uid_ != applied_.uid) return std::nullopt;
  return applied_.uid;
}

void raw_recorder::write_raw_part_direct(const std::uint8_t* part, std::uint32_t uid) {
  const std::uint32_t number = numbering_->take();
  if (write_part(part, raw_file_name(uid, number, 'd'))) last_written_index_.store(static_cast<std::int32_t>(number));
}

void raw_recorder::store_raw_part_buffered(const std::uint8_t* part, std::uint32_t uid) {
  const std::uint32_t count = buffered_count_.load();
  // Without a buffer (it could not be made) nothing of this recording is kept.
  if (!part_buffer_ || count >= kBufferedParts) return;
  slot_names_[count] = {uid, numbering_->take()};
  std::memcpy(part_buffer_.get() + std::size_t{count} * part_size_, part, part_size_);
  buffered_count_.store(count + 1);
  if (count + 1 == kBufferedParts) {
    log_info("number of raw_data in buffer is maximum, start flush to file.");
    request_flush(false);
  }
}

void raw_recorder::start_flush_thread() {
  std::string failure = "the part is too large";
  if (part_size_ <= std::numeric_limits<std::size_t>::max() / kBufferedParts) {
    try {
      // Left unfilled: its pages are taken as parts are copied in, so
      // switching recording on costs the reading thread no zero-filling of
      // 400 parts before its next read.
      part_buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(part_size_ * kBufferedParts);
      slot_names_.resize(kBufferedParts);
      const std::lock_guard lock(flush_mutex_);
      flush_running_ = true;
      flush_thread_ = std::thread([this] { write_raw_data_process(); });
      return;
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  // The recording switch stays; this recording keeps nothing and the next
  // one tries again.
  log_error("raw_data buffer of {} parts could not be made, nothing is recorded: {}", kBufferedParts, failure);
  const std::lock_guard lock(flush_mutex_);
  flush_running_ = false;
  part_buffer_.reset();
}

bool raw_recorder::request_flush(bool closing) {
  {
    const std::lock_guard lock(flush_mutex_);
    if (!flush_running_) return false;
    flush_requested_.store(true);
    closing_requested_ = closing_requested_ || closing;
  }
  flush_wake_.notify_one();
  return true;
}

void raw_recorder::write_raw_data_process() {
  std::unique_lock lock(flush_mutex_);
  for (;;) {
    flush_wake_.wait(lock, [this] { return flush_requested_.load() || !flush_running_; });
    if (!flush_running_) break;
    flush_round(lock);
    // A closing asked for during the round takes another.
    if (!closing_requested_) flush_requested_.store(false);
  }
  const std::int64_t held = std::int64_t{buffered_count_.load()} - written_count_.load();
  log_info("write_raw_data_process stopped flushing buffer to file {} frames", held > 0 ? held : 0);
  flush_round(lock);
  flush_requested_.store(false);
}

void raw_recorder::flush_round(std::unique_lock<std::mutex>& lock) {
  const bool closing = std::exchange(closing_requested_, false);
  lock.unlock();
  flush_held_parts();
  if (closing) log_recording_end({nullptr, unwritten_count_.load(), last_written_index_.load(), true});
  lock.lock();
}

void raw_recorder::flush_held_parts() {
  const std::uint32_t held = buffered_count_.load();
  while (std::int64_t{written_count_.load()} < std::int64_t{held}) {
    if (!flush_raw_part()) return;
  }
}

bool raw_recorder::flush_raw_part() {
  const std::int32_t slot = written_count_.load();
  if (slot >= static_cast<std::int32_t>(kBufferedParts)) {
    log_error("[data_collector::write_raw_data] Write File Limit error");
    return false;
  }
  const auto index = static_cast<std::size_t>(slot);
  const part_name& name = slot_names_[index];
  if (write_part(part_buffer_.get() + index * part_size_, raw_file_name(name.uid, name.number, 'b'))) {
    last_written_index_.store(static_cast<std::int32_t>(name.number));
  }
  written_count_.fetch_add(1);
  return true;
}

bool raw_recorder::write_part(const std::uint8_t* data, const std::string& file_name) {
  const part_file_write result = write_part_file(file_name, data, part_size_);
  if (result == part_file_write::written) return true;
  // Counted before it is logged: whoever reads the line reads the count.
  unwritten_count_.fetch_add(1);
  log_write_failure(result, file_name);
  return false;
}

void raw_recorder::stop() {
  {
    // Waits for a part being recorded, so the final flush writes every part
    // taken in.
    const std::lock_guard recording(recording_mutex_);
    // A recording switched off since the last part ends here, with its
    // closing lines; after the stream stopped too, as when the camera goes.
    switches wanted;
    {
      const std::lock_guard lock(switches_mutex_);
      wanted = wanted_;
    }
    if (!wanted.enable) apply(wanted);
    stopped_ = true;
  }
  std::thread flush_thread;
  {
    const std::lock_guard lock(flush_mutex_);
    flush_running_ = false;
    flush_thread = std::move(flush_thread_);
  }
  flush_wake_.notify_one();
  if (flush_thread.joinable()) flush_thread.join();
}

recording_position raw_recorder::position() {
  const std::lock_guard recording(recording_mutex_);
  {
    const std::lock_guard lock(switches_mutex_);
    if (!wanted_.enable) return {};
  }
  // Switched on, but no part read since: where it was handed over.
  if (!applied_.enable) return resumed_;
  return {numbering_, unwritten_count_.load(), last_written_index_.load(), applied_.buffered};
}

}  // namespace tessera
