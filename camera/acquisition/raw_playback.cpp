#include "acquisition/raw_playback.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "acquisition/raw_part_file.h"
#include "tessera/log_manager.h"

namespace tessera {

raw_playback::raw_playback(std::size_t part_size) : part_size_(part_size) { list_test_data_files(); }

void raw_playback::list_test_data_files() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry("./testdata", error), end; !error && entry != end; entry.increment(error)) {
    // Only the kind of entry is asked (links followed); nothing is opened.
    std::error_code kind_error;
    std::string path = entry->path().string();
    if (path.ends_with(".bin") && entry->is_regular_file(kind_error)) files_.push_back(std::move(path));
  }
  // std::string compares its characters as unsigned bytes.
  std::sort(files_.begin(), files_.end());
  file_modes_.assign(files_.size(), file_mode::unknown);
  if (!files_.empty()) scratch_part_.resize(part_size_);
}

playback_part raw_playback::play_back_part(std::uint8_t* part) {
  unjudged_file_.reset();
  unsettled_part_ = false;
  if (!is_playing_back() || (files_.empty() && ending_ == ending::none)) return playback_part::live;
  if (ending_ != ending::none) return playback_part::dropped;
  while (!files_.empty()) {
    if (next_file_ >= files_.size()) next_file_ = 0;
    if (read_next_file()) {
      std::memcpy(part, scratch_part_.data(), part_size_);
      unjudged_file_ = next_file_;
      unsettled_part_ = true;
      next_file_ = (next_file_ + 1) % files_.size();
      return playback_part::played;
    }
    leave_out_next_file();
  }
  return playback_part::dropped;
}

void raw_playback::leave_out_next_file() {
  log_error("recorded part {} is left out of the playback", files_[next_file_]);
  const auto at = static_cast<std::ptrdiff_t>(next_file_);
  if (file_modes_[next_file_] == file_mode::another_mode) --files_of_another_mode_;
  files_.erase(files_.begin() + at);
  file_modes_.erase(file_modes_.begin() + at);
  // A pass over the files left starts anew.
  start_row();
  if (files_.empty()) {
    ending_ = ending::no_whole_part;
    log_error("playback ended: no whole recorded part is left in ./testdata, parts are dropped while it is on");
  }
}

void raw_playback::note_decoded(std::uint32_t mode_uid, bool of_mode) {
  if (!unjudged_file_) return;
  const std::size_t file = *std::exchange(unjudged_file_, std::nullopt);
  if (mode_uid != judged_mode_) judge_for_mode(mode_uid);
  const file_mode found = of_mode ? file_mode::this_mode : file_mode::another_mode;
  if (file_modes_[file] != found) {
    if (file_modes_[file] == file_mode::another_mode) --files_of_another_mode_;
    if (found == file_mode::another_mode) ++files_of_another_mode_;
    file_modes_[file] = found;
  }
  // Files left out since may have left only parts of other modes.
  if (files_of_another_mode_ == files_.size()) {
    ending_ = ending::no_part_of_mode;
    log_error(
        "playback ended: no recorded part in ./testdata is of the mode 0x{:08X}, parts are dropped while it is on",
        mode_uid);
  }
}

bool raw_playback::note_settled(std::uint32_t parts_per_frame, part_fate fate) {
  const bool played = std::exchange(unsettled_part_, false);
  // A live part between played ones breaks their row.
  if (!played || fate == part_fate::completes_frame) {
    start_row();
    return played;
  }
  // Ended already, when the part was judged of another mode.
  if (ending_ != ending::none) return true;
  ++played_without_frame_;
  if (took_place(fate)) ++placed_without_frame_;
  if (played_without_frame_ < files_.size()) return true;
  // The same parts follow round and round: once a whole pass was played,
  // every file has been tried as a frame's first part, and a frame begun
  // by the last of them is whole after the rest of a frame more of the
  // parts that take their place. A pass that places fewer parts than a
  // frame has cannot make one, as a file's part keeps its place in a frame.
  if (played_without_frame_ == files_.size()) placed_in_a_pass_ = placed_without_frame_;
  if (placed_in_a_pass_ >= parts_per_frame && placed_without_frame_ < placed_in_a_pass_ + parts_per_frame - 1) {
    return true;
  }
  ending_ = ending::no_whole_frame;
  log_error(
      "playback ended: the recorded parts in ./testdata make no whole frame of the mode 0x{:08X}, parts are dropped "
      "while it is on",
      judged_mode_);
  return true;
}

void raw_playback::start_row() {
  played_without_frame_ = 0;
  placed_without_frame_ = 0;
  placed_in_a_pass_ = 0;
}

void raw_playback::judge_for_mode(std::uint32_t mode_uid) {
  judged_mode_ = mode_uid;
  file_modes_.assign(files_.size(), file_mode::unknown);
  files_of_another_mode_ = 0;
  start_row();
}

const char* raw_playback::ending_text() const {
  switch (ending_) {
    case ending::no_part_of_mode:
      return "playback ended: no recorded part in ./testdata is of this mode";
    case ending::no_whole_frame:
      return "playback ended: the recorded parts in ./testdata make no whole frame of this mode";
    default:
      return "playback ended: no whole recorded part is left in ./testdata";
  }
}

bool raw_playback::read_next_file() {
  const auto bytes_read = read_part_file(files_[next_file_], scratch_part_.data(), part_size_);
  if (!bytes_read) {
    log_error("[data_collector::get_last_frame] Open File error {}", files_[next_file_]);
    return false;
  }
  if (*bytes_read != part_size_) {
    log_error("[data_collector::get_last_frame] Read File Size error : {}", *bytes_read);
    return false;
  }
  return true;
}

}  // namespace tessera
