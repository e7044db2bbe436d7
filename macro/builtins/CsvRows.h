#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The reading side of `system.csvfile_read`: rows of cell texts, and the
// conversion of one cell into an integer, a floating value or a string.

using CsvRow = std::vector<std::string>;

// Reads the file at the path text (either separator) into rows, one per line,
// the empty ones included; a CR before a LF is dropped. False only when the
// file does not open; anything but a regular file counts as not opening.
bool ReadCsvRows(const std::string& path, std::vector<CsvRow>& rows);

// Cuts one line into cells: a cell that begins with a double quote runs to the
// next one (commas included); no escapes, no trimming.
CsvRow SplitCsvLine(const std::string& line);

using CsvCellValue = std::variant<std::int32_t, double, std::string>;

// The cell as the conversion rules read it; nullopt when its number does not
// fit ("Error: <cell> is out of range").
std::optional<CsvCellValue> ConvertCsvCell(const std::string& cell);
