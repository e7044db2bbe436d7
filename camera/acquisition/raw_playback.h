#pragma once

// Recorded parts played back in place of the stream's: the ".bin" files of
// "./testdata", listed once, used in byte order of their paths, one part
// each, round and round. A file that holds no whole part (short, gone,
// unreadable) is logged with its name and left out from then on; when none
// is left, playback ends and every part is dropped while it stays on, so a
// live part is never passed off as a recorded one (the data collector then
// ends the stream's frames with an error the frame calls return).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera {

// What became of a part: left as the stream's (playback off, or no files
// were listed), replaced by a recorded one, or to be dropped.
enum class playback_part { live, played, dropped };

class raw_playback {
 public:
  // Lists "./testdata" for parts of `part_size` bytes (more than 0).
  explicit raw_playback(std::size_t part_size);
  raw_playback(const raw_playback&) = delete;
  raw_playback& operator=(const raw_playback&) = delete;

  // Control thread, on every frame call.
  void set_test_data_playback(bool on) { enabled_.store(on, std::memory_order_release); }
  bool is_playing_back() const { return enabled_.load(std::memory_order_acquire); }
  // Reading thread: while playback is on, replaces the part with the next
  // whole recorded file.
  playback_part play_back_part(std::uint8_t* part);
  // Reading thread: playback is on and has nothing left to play, so no
  // frame can come while it stays on.
  bool has_ended() const { return ended_ && is_playing_back(); }

 private:
  void list_test_data_files();
  // Reads the file at `next_file_` into the scratch part; false, logged,
  // when it holds no whole part.
  bool read_next_file();

  const std::size_t part_size_;
  std::vector<std::string> files_;
  // A file's bytes land here first, so that a short file never leaves a
  // part half recorded and half live.
  std::vector<std::uint8_t> scratch_part_;
  std::size_t next_file_ = 0;
  bool ended_ = false;  // every listed file was left out
  std::atomic<bool> enabled_{false};
};

}  // namespace tessera
