#pragma once

// Raw parts written to files in the working directory as they are read from
// the stream: one file per part either directly on the reading thread, or
// buffered (up to 400 parts in memory) and written by a flush thread so that
// recording costs the reading thread one copy.

#include <cstddef>
#include <cstdint>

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
  // Ends the flush thread after its final flush; later calls do nothing.
  void stop();
};

}  // namespace tessera
