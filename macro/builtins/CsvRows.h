#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tq/win32/regular_file.h>

#include "TextLines.h"

// The reading side of `system.csvfile_read`: the file's text, its rows of
// cell texts, and the conversion of one cell into an integer, a floating
// value or a string.

// The cells of one line, pointing into the text they were cut from.
using CsvCells = std::vector<std::string_view>;

// Reads the file at the path text (either separator): `ok`, or why it was not
// read. Anything but a regular file does not open; a file above
// `tq::win32::max_source_file_bytes` is `too_large`, unread.
tq::win32::file_read ReadCsvText(const std::string& path, std::string& text);

// Calls `cell` with each cell of one line, from left to right: a cell that
// begins with a double quote runs to the next one (commas included); no
// escapes, no trimming. A line has at least one cell.
template <typename CellFunction>
void ForEachCsvCell(std::string_view line, CellFunction&& cell) {
  std::string_view rest(line);
  while (rest.find(',') != std::string_view::npos) {
    if (rest.front() != '"') {
      const std::size_t comma = rest.find(',');
      cell(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
      continue;
    }
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) break;  // the whole rest is the last cell
    cell(rest.substr(1, close - 1));
    const std::size_t comma = rest.find(',', close + 1);
    if (comma == std::string_view::npos) return;  // the quoted text was the last cell
    rest.remove_prefix(comma + 1);
  }
  cell(rest);
}

// The cells of one line into `cells`, as ForEachCsvCell cuts them.
void SplitCsvLine(std::string_view line, CsvCells& cells);

// Calls `row` with the cells of each line of `text` in order, the empty lines
// included; a CR before a LF is dropped.
template <typename RowFunction>
void ForEachCsvRow(std::string_view text, RowFunction&& row) {
  CsvCells cells;
  ForEachTextLine(text, [&](std::string_view line) {
    SplitCsvLine(line, cells);
    row(static_cast<const CsvCells&>(cells));
  });
}

using CsvCellValue = std::variant<std::int32_t, double, std::string>;

// The cell as the conversion rules read it; nullopt when its number does not
// fit ("Error: <cell> is out of range").
std::optional<CsvCellValue> ConvertCsvCell(std::string_view cell);
