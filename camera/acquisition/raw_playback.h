#pragma once

// Recorded parts played back in place of the stream's: the ".bin" files of
// "./testdata", listed once, used in byte order of their paths, one part
// each, round and round. A file that holds no whole part (short, gone,
// unreadable) is logged with its name and left out from then on; when none
// is left, when every file left was found to hold a part of another mode
// than the one streamed (one its parser refuses or that names another
// uid), or when the parts left make no whole frame of the mode (the first
// parts of a recording, parts of the first second, whatever became of the
// others), playback ends and every part is dropped while it
// stays on, so a live part is never passed off as a recorded one and no
// frame call waits for a frame that cannot come (the data collector then
// ends the stream's frames with an error the frame calls return).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/part_fate.h"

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
  // Reading thread, once the part just played back was decoded or refused:
  // whether the parser of the mode `mode_uid` took it as a part of that
  // mode. What is learnt of the files holds until the mode changes.
  void note_decoded(std::uint32_t mode_uid, bool of_mode);
  // Reading thread, once the part just read (played back or live) was
  // settled, whatever became of it, in a mode of `parts_per_frame` parts a
  // frame; whether it was a played back one.
  bool note_settled(std::uint32_t parts_per_frame, part_fate fate);
  // Reading thread: playback is on and has nothing left to play, so no
  // frame can come while it stays on.
  bool has_ended() const { return ending_ != ending::none && is_playing_back(); }
  // Why it ended, as the frame calls are told; only while it has ended.
  const char* ending_text() const;

 private:
  enum class ending { none, no_whole_part, no_part_of_mode, no_whole_frame };
  enum class file_mode : std::uint8_t { unknown, this_mode, another_mode };

  void list_test_data_files();
  // Reads the file at `next_file_` into the scratch part; false, logged,
  // when it holds no whole part.
  bool read_next_file();
  void leave_out_next_file();
  // Starts judging the files afresh for the mode `mode_uid`.
  void judge_for_mode(std::uint32_t mode_uid);
  // Starts a new row of played parts that made no frame.
  void start_row();

  const std::size_t part_size_;
  std::vector<std::string> files_;
  // Of each listed file, what its part was found to be for `judged_mode_`.
  std::vector<file_mode> file_modes_;
  std::size_t files_of_another_mode_ = 0;
  std::uint32_t judged_mode_ = 0xFFFFFFFF;
  // The file whose part was played back and is not yet judged.
  std::optional<std::size_t> unjudged_file_;
  // The part last handed out was played back and has not yet been settled.
  bool unsettled_part_ = false;
  // Parts played in a row since the last whole frame of `judged_mode_`,
  // while the files stayed as they are; those of them that took their place
  // in a frame; and those of them, of the row's first pass over the files.
  std::size_t played_without_frame_ = 0;
  std::size_t placed_without_frame_ = 0;
  std::size_t placed_in_a_pass_ = 0;
  // A file's bytes land here first, so that a short file never leaves a
  // part half recorded and half live.
  std::vector<std::uint8_t> scratch_part_;
  std::size_t next_file_ = 0;
  ending ending_ = ending::none;
  std::atomic<bool> enabled_{false};
};

}  // namespace tessera
