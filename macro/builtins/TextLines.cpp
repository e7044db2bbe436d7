/*
 * The file is read whole before it is cut, so a failed read leaves `lines` unchanged; on success
 * lines are appended.
 */
#include "TextLines.h"

#include <tq/win32/regular_file.h>

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string content;
  if (tq::win32::read_regular_file(path, content, tq::win32::max_source_file_bytes) != tq::win32::file_read::ok) {
    return false;
  }
  ForEachTextLine(content, [&lines](std::string_view line) { lines.emplace_back(line); });
  return true;
}
