#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A directory search over one pattern: '*' and '?' are wildcards in its last
// component only ("*.*" and an empty component match every name), matching
// is case-sensitive. The folder is listed once by FindFirst and its matches
// kept sorted bytewise, so no handle stays open between calls.
//
// FindNext moves the look-ahead entry to the reported one, as the Windows
// find-next does with its two records: after FindFirst nothing is reported
// yet; each FindNext reports one more entry and is false once that was the
// last one.
class CFileFinder {
 public:
  CFileFinder() = default;
  ~CFileFinder() = default;
  CFileFinder(const CFileFinder&) = delete;
  CFileFinder& operator=(const CFileFinder&) = delete;

  // False when nothing matches, the pattern is 260 characters or longer, its
  // full folder path 1024 or longer, or that folder 256 or longer.
  bool FindFirst(const std::string& pattern);
  bool FindNext();
  void Close();

  // The reported entry: its name, its folder path + name, and whether it is a
  // folder. Empty texts (and false) while nothing is reported.
  std::string GetFileName() const;
  std::string GetFilePath() const;
  bool IsFolder() const;

  // The absolute, lexically normal folder of the pattern, ending in '/'.
  const std::string& GetFolderPath() const { return folder_; }

 private:
  struct SEntry {
    std::string name;
    bool folder = false;
  };

  bool open_ = false;
  std::vector<SEntry> entries_;
  std::size_t lookAhead_ = 0;  // index of the look-ahead entry
  bool reported_ = false;      // entries_[lookAhead_ - 1] is reported
  std::string folder_;
};

// Whether `name` matches the last-component pattern `pattern`.
bool MatchesFilePattern(const std::string& pattern, const std::string& name);
