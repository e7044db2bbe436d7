#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "values/CMacroCommonValue.h"

// The array value that `system.csvfile_read` gives for a CSV text:
// [0, row 1, row 2, ...], each row an array of its cells, strings or, with
// conversion, integers, floating values and strings.

// The heap bytes one copy of that value holds, from the text alone. Every
// cell is counted as its string: a converted number takes no more.
std::size_t CsvResultBytes(std::string_view text);

// The most one copy may hold. A run holds the value up to three times at
// once (a variable's earlier value, the command's new result and a copy
// given to a command as its argument): three copies, the file's own text
// and the engine stay within 1 GiB.
inline constexpr std::size_t kMaxCsvResultBytes = std::size_t{300} << 20;

// Builds the value; false when a cell's number does not fit, with that cell
// in `outOfRange`.
bool MakeCsvResult(std::string_view text, bool convert, CMacroCommonValue& result, std::string& outOfRange);
