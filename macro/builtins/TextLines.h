#pragma once

#include <string>
#include <string_view>
#include <vector>

// Calls `line` with each line of `content` as Windows text mode gives it: a
// final piece without a line end included, the LF removed and a CR before it
// dropped. An empty content has no line.
template <typename LineFunction>
void ForEachTextLine(std::string_view content, LineFunction&& line) {
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) end = content.size();
    else if (end > start && content[end - 1] == '\r') --end;
    line(content.substr(start, end - start));
    start = next;
  }
}

// Reads a text file into its lines, as ForEachTextLine cuts them. False when
// the path text (either separator) names no regular file that opens, or one
// above `tq::win32::max_source_file_bytes`.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
