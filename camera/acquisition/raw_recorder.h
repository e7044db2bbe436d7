#pragma once

// Raw parts written to files in the working directory as they are read from
// the stream: one file per part either directly on the reading thread, or
// buffered (up to 400 parts in memory) and written by a flush thread so that
// recording costs the reading thread one copy.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessera {

class raw_recorder {
 public:
  // Parts of `part_size` bytes (more than 0).
  explicit raw_recorder(std::size_t part_size);
  // Stops the flush thread after its final flush.
  ~raw_recorder();
  raw_recorder(const raw_recorder&) = delete;
  raw_recorder& operator=(const raw_recorder&) = delete;

  // Control thread, on every frame call: the recording and buffered switches
  // and the configured uid. They apply before the reading thread's next part.
  void set_raw_data_writing(bool enable, bool buffered, std::uint32_t uid);
  // Reading thread, for every part read: applies the pending switches, then
  // records the part when recording is on.
  void record_part(const std::uint8_t* part);
  // Control thread: true while a buffered recording is still being written.
  bool is_writing_raw_data() const;
  // Any thread: parts of the current (or last) recording whose file could
  // not be written; 0 again when a recording starts.
  std::uint32_t unwritten_parts() const { return unwritten_count_.load(); }
  // Ends the flush thread after its final flush; later calls do nothing.
  void stop();

 private:
  struct switches {
    bool enable = false;
    bool buffered = false;
    std::uint32_t uid = 0xFFFFFFFF;
  };

  void apply(const switches& wanted);
  void write_raw_part_direct(const std::uint8_t* part);
  void store_raw_part_buffered(const std::uint8_t* part);
  void start_flush_thread();
  void request_flush();
  void write_raw_data_process();
  void flush_held_parts();
  bool flush_raw_part();
  // Writes one part's file, counting it when it could not be written.
  bool write_part(const std::uint8_t* data, const std::string& file_name);

  const std::size_t part_size_;

  // Held by the reading thread while it records a part, and by stop.
  std::mutex recording_mutex_;
  bool stopped_ = false;

  std::mutex switches_mutex_;
  switches wanted_;   // set by the control thread, under switches_mutex_
  switches applied_;  // the reading thread's own

  // Files written in direct mode, or buffered parts already written. Advanced
  // by the reading thread in direct mode and by the flush thread in buffered
  // mode; reset only while no flush is pending.
  std::atomic<std::int32_t> written_count_{0};
  std::atomic<std::uint32_t> buffered_count_{0};
  std::atomic<std::uint32_t> unwritten_count_{0};
  // The index of the last file a direct recording wrote, -1 for none.
  std::int32_t last_written_index_ = -1;
  // Made with the flush thread, for the rest of the recorder's life; a slot
  // is filled before the buffered count takes it in.
  std::unique_ptr<std::uint8_t[]> part_buffer_;
  std::vector<std::uint32_t> slot_uids_;

  std::mutex flush_mutex_;  // guards the thread handle, the running flag and the waits
  std::condition_variable flush_wake_;
  std::atomic<bool> flush_requested_{false};
  bool flush_running_ = false;
  std::thread flush_thread_;
};

}  // namespace tessera
