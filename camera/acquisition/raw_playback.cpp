#include "acquisition/raw_playback.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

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
  if (!files_.empty()) scratch_part_.resize(part_size_);
}

playback_part raw_playback::play_back_part(std::uint8_t* part) {
  if (!is_playing_back() || (files_.empty() && !ended_)) return playback_part::live;
  while (!files_.empty()) {
    if (next_file_ >= files_.size()) next_file_ = 0;
    if (read_next_file()) {
      std::memcpy(part, scratch_part_.data(), part_size_);
      next_file_ = (next_file_ + 1) % files_.size();
      return playback_part::played;
    }
    log_error("recorded part {} is left out of the playback", files_[next_file_]);
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(next_file_));
    if (files_.empty()) {
      ended_ = true;
      log_error("playback ended: no whole recorded part is left in ./testdata, parts are dropped while it is on");
    }
  }
  return playback_part::dropped;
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
