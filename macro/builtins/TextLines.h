#pragma once

#include <string>
#include <vector>

// Reads a text file as Windows text mode gives it: one entry per line (a
// final piece without a line end included), the LF removed and a CR before
// it dropped. False when the path text (either separator) names no regular
// file that opens, or one above `tq::win32::max_source_file_bytes`.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
