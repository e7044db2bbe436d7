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

bool raw_playback::play_back_part(std::uint8_t* part) {
  if (!is_playing_back() || files_.empty()) return false;
  auto bytes_read = read_part_file(files_[next_file_], scratch_part_.data(), part_size_);
  if (!bytes_read && next_file_ != 0) {
    next_file_ = 0;
    bytes_read = read_part_file(files_[next_file_], scratch_part_.data(), part_size_);
  }
  if (!bytes_read) {
    log_error("[data_collector::get_last_frame] Open File error {}", files_[next_file_]);
    return false;
  }
  if (*bytes_read != part_size_) {
    log_error("[data_collector::get_last_frame] Read File Size error : {}", *bytes_read);
    return false;
  }
  std::memcpy(part, scratch_part_.data(), part_size_);
  next_file_ = (next_file_ + 1) % files_.size();
  return true;
}

}  // namespace tessera
