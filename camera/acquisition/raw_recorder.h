#pragma once

// Raw parts written to files in the working directory as they are read from
// the stream: one file per part either directly on the reading thread, or
// buffered (up to 400 parts in memory) and written by a flush thread so that
// recording costs the reading thread one copy.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/part_numbering.h"

namespace tessera {

// Where a recording stands: the numbering its parts are named from (none
// while it is off), the parts it could not write, the number of the last
// file it wrote (-1: none) and whether it is buffered. A recording that
// stays on while its stream starts again goes on from here, so it writes
// over none of its parts. Without a numbering only the count of parts not
// written is kept: the last recording's, told until a new one starts.
struct recording_position {
  std::shared_ptr<part_numbering> numbering;
  std::uint32_t unwritten = 0;
  std::int32_t last_written = -1;
  bool buffered = false;
};

// The closing lines of a recording that ended at `end`: the number of the
// last file it wrote and, when there were any, the parts it could not write.
void log_recording_end(const recording_position& end);

// The mode uid a part's meta data name; empty when they cannot be read.
using part_identifier = std::function<std::optional<std::uint32_t>(const std::uint8_t* part)>;

class raw_recorder {
 public:
  // Parts of `part_size` bytes (more than 0), each filed under the uid
  // `identify` reads from it (see `record_part`). A recording that is on
  // with the first part goes on from `resumed` when it has a numbering; any
  // other joins the numbering of the process's recordings (see
  // part_numbering).
  explicit raw_recorder(std::size_t part_size, part_identifier identify = {}, recording_position resumed = {});
  // Stops the flush thread after its final flush.
  ~raw_recorder();
  raw_recorder(const raw_recorder&) = delete;
  raw_recorder& operator=(const raw_recorder&) = delete;

  // Control thread, on every frame call: the recording and buffered switches
  // and the configured uid. They apply before the reading thread's next part.
  void set_raw_data_writing(bool enable, bool buffered, std::uint32_t uid);
  // Control thread: switches the recording off without a frame call, for a
  // stream that stops (or a camera that goes) before the next one.
  void end_recording();
  // Reading thread, for every part read: applies the pending switches, then
  // records the part when recording is on, under the uid its meta data name.
  // A part whose meta data cannot be read goes under the configured uid,
  // unless the last part that could be read named another: the stream is
  // then changing modes, the part may be of either, and it is left out.
  void record_part(const std::uint8_t* part);
  // Control thread: true while a buffered recording is still being written.
  bool is_writing_raw_data() const;
  // Any thread: parts of the current (or last) recording whose file could
  // not be written, counted as each write fails (a buffered part's on the
  // flush thread); `resumed`'s count until a recording starts, 0 again when
  // a new one starts.
  std::uint32_t unwritten_parts() const { return unwritten_count_.load(); }
  // Ends a recording switched off since the last part and the flush thread
  // after its final flush. The recording's closing lines are logged once its
  // held parts are written. Called again, it only ends a recording switched
  // off since.
  void stop();
  // Where the recording stands, for a recorder that follows this one; the
  // start ({}) when the recording switch is off.
  recording_position position();

 private:
  struct switches {
    bool enable = false;
    bool buffered = false;
    std::uint32_t uid = 0xFFFFFFFF;
  };

  // A part's file name: the uid it is filed under and its number.
  struct part_name {
    std::uint32_t uid = 0;
    std::uint32_t number = 0;
  };

  void apply(const switches& wanted);
  std::optional<std::uint32_t> filing_uid(const std::uint8_t* part);
  void write_raw_part_direct(const std::uint8_t* part, std::uint32_t uid);
  void store_raw_part_buffered(const std::uint8_t* part, std::uint32_t uid);
  void start_flush_thread();
  // Asks the flush thread to write what is held and, when `closing`, then to
  // log the recording's closing lines; false when no flush thread runs.
  bool request_flush(bool closing);
  void write_raw_data_process();
  // Writes what is held, then the closing lines when they were asked for;
  // called with `lock` on flush_mutex_, which it releases meanwhile.
  void flush_round(std::unique_lock<std::mutex>& lock);
  void flush_held_parts();
  bool flush_raw_part();
  // Writes one part's file, counting it when it could not be written.
  bool write_part(const std::uint8_t* data, const std::string& file_name);

  const std::size_t part_size_;
  const part_identifier identify_;

  // Held by the reading thread while it records a part, and by stop and
  // position.
  std::mutex recording_mutex_;
  bool stopped_ = false;
  // Where a recording on from the first part goes on; emptied by that part.
  recording_position resumed_;

  std::mutex switches_mutex_;
  switches wanted_;   // set by the control thread, under switches_mutex_
  switches applied_;  // the reading thread's own

  // Buffered parts already written, advanced by the flush thread; reset
  // only while no flush is pending. The number of the last file written
  // (-1 for none) is advanced by whichever thread writes the parts.
  std::atomic<std::int32_t> written_count_{0};
  std::atomic<std::uint32_t> buffered_count_{0};
  std::atomic<std::uint32_t> unwritten_count_{0};
  std::atomic<std::int32_t> last_written_index_{-1};
  // Changed by the reading thread under recording_mutex_: the numbering
  // of the recording that is on and the uid the last part whose meta data
  // could be read named.
  std::shared_ptr<part_numbering> numbering_;
  std::optional<std::uint32_t> last_named_uid_;
  // Made with the flush thread, for the rest of the recorder's life; a slot
  // is filled before the buffered count takes it in.
  std::unique_ptr<std::uint8_t[]> part_buffer_;
  std::vector<part_name> slot_names_;

  std::mutex flush_mutex_;  // guards the thread handle, the flags and the waits
  std::condition_variable flush_wake_;
  // Stays set until the closing lines asked for are logged, so no new
  // recording resets the counts they report.
  std::atomic<bool> flush_requested_{false};
  bool closing_requested_ = false;
  bool flush_running_ = false;
  std::thread flush_thread_;
};

}  // namespace tessera
