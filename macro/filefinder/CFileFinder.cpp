/*
 * Lists one folder and steps through the names that match a wildcard pattern. FindFirst splits the
 * pattern into folder and name parts, reads the whole folder and sorts the matches; FindNext then
 * only moves an index over that list. The getters describe the entry just before the index.
 */
#include "CFileFinder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tq/win32/path_text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPattern = 260;
constexpr std::size_t kMaxFullPath = 1024;
constexpr std::size_t kMaxFolder = 256;

// Absolute, lexically normal, '/' separated, ending in '/'; empty on failure.
std::string FullFolderOf(const std::string& folderText) {
  std::error_code error;
  fs::path folder = folderText.empty() ? fs::path(".") : fs::path(tq::win32::native_path(folderText));
  if (!folder.is_absolute()) folder = fs::current_path(error) / folder;
  if (error) return {};
  std::string text = folder.lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

// On a mismatch the last '*' swallows one more character and matching resumes behind it. For "*ab"
// and "aab", 'b' fails against the second 'a', so the name restarts at index 1 and "ab" fits.
bool MatchesFilePattern(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || pattern == "*.*") return true;
  // Iterative glob with one back-track point for the last '*'.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool CFileFinder::FindFirst(const std::string& pattern) {
  Close();
  const std::string text = pattern.empty() ? std::string("*.*") : pattern;
  if (text.size() >= kMaxPattern) return false;
  const std::string folderText = tq::win32::folder_of(text);
  const std::string namePattern = text.substr(folderText.size());
  folder_ = FullFolderOf(folderText);
  if (folder_.empty() || folder_.size() >= kMaxFolder || folder_.size() + namePattern.size() >= kMaxFullPath) {
    Close();
    return false;
  }
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!MatchesFilePattern(namePattern, name)) continue;
    // A failed type query must not end the scan, so it has its own error code; the entry is then
    // kept as a non-folder.
    std::error_code typeError;
    entries_.push_back({std::move(name), it->is_directory(typeError)});
  }
  // An error partway through the listing discards the matches found so far.
  if (error || entries_.empty()) {
    Close();
    return false;
  }
  std::sort(entries_.begin(), entries_.end(), [](const SEntry& a, const SEntry& b) { return a.name < b.name; });
  open_ = true;
  return true;
}

// With entries a and b, the first call reports a and returns true; the second reports b but
// returns false. The entry must therefore be read before the result ends a loop. Further calls
// change nothing.
bool CFileFinder::FindNext() {
  if (!open_ || lookAhead_ >= entries_.size()) return false;
  ++lookAhead_;
  reported_ = true;
  return lookAhead_ < entries_.size();
}

void CFileFinder::Close() {
  open_ = false;
  entries_.clear();
  lookAhead_ = 0;
  reported_ = false;
  folder_.clear();
}

// The index cannot underflow: reported_ is set only after lookAhead_ has been incremented, and
// Close resets both.
std::string CFileFinder::GetFileName() const { return reported_ ? entries_[lookAhead_ - 1].name : std::string(); }

std::string CFileFinder::GetFilePath() const { return reported_ ? folder_ + entries_[lookAhead_ - 1].name : std::string(); }

bool CFileFinder::IsFolder() const { return reported_ && entries_[lookAhead_ - 1].folder; }
