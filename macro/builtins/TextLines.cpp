#include "TextLines.h"

#include <tq/win32/regular_file.h>

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string content;
  if (tq::win32::read_regular_file(path, content, tq::win32::max_source_file_bytes) != tq::win32::file_read::ok) {
    return false;
  }
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    else if (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
    start = next;
  }
  return true;
}
