/*
 * Reads a CSV file, cuts lines into cells and turns a cell into a number where its characters
 * allow it. ConvertCsvCell tries decimal, then hexadecimal, then floating, and leaves the rest as
 * text. No cell passes two of the tests, because hexadecimal needs an x and floating needs a full
 * stop.
 */
#include "CsvRows.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "ClassicLocale.h"
#include "lexer/AsciiDigit.h"
#include "tq/win32/numbers.h"

namespace {

bool OnlyOf(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

bool MinusOnlyFirst(std::string_view text) { return text.find('-', 1) == std::string_view::npos; }

bool IsDecimalCell(std::string_view cell) {
  return !cell.empty() && OnlyOf(cell, "-0123456789") && MinusOnlyFirst(cell);
}

bool IsHexCell(std::string_view cell) {
  return cell.size() >= 2 && cell[0] == '0' && (cell[1] == 'x' || cell[1] == 'X') &&
         OnlyOf(cell.substr(2), "0123456789abcdefABCDEF");
}

bool IsFloatingCell(std::string_view cell) {
  if (cell.size() < 3 || !OnlyOf(cell, "-0123456789.") || !MinusOnlyFirst(cell)) return false;
  // "1.5" and "-1.5" pass, while ".5", "-.5" and the two-character "1." stay strings.
  const bool digitFirst = IsDigit(cell[0]) || (cell[0] == '-' && IsDigit(cell[1]));
  return digitFirst && cell.find('.') == cell.rfind('.') && cell.find('.') != std::string_view::npos;
}

}  // namespace

void SplitCsvLine(std::string_view line, CsvCells& cells) {
  cells.clear();
  ForEachCsvCell(line, [&cells](std::string_view cell) { cells.push_back(cell); });
}

tq::win32::file_read ReadCsvText(const std::string& path, std::string& text) {
  return tq::win32::read_regular_file(path, text, tq::win32::max_source_file_bytes);
}

std::optional<CsvCellValue> ConvertCsvCell(std::string_view cellText) {
  // Copied because the C conversions need a terminating null, which a view does not promise.
  const std::string cell(cellText);
  if (IsDecimalCell(cell)) return tq::win32::strtol32(cell.c_str(), nullptr, 10);
  if (IsHexCell(cell)) {
    errno = 0;
    const std::uint32_t value = tq::win32::strtoul32(cell.c_str(), nullptr, 16);
    if (errno == ERANGE) return std::nullopt;
    // The 32 bits are kept as they are: 0xFFFFFFFF gives -1.
    return static_cast<std::int32_t>(value);
  }
  if (IsFloatingCell(cell)) {
    errno = 0;
    const double value = ::strtod_l(cell.c_str(), nullptr, ClassicLocale());
    // Underflow may set ERANGE too, but its tiny or zero result is kept; only overflow to infinity
    // is refused.
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    return value;
  }
  return cell;
}
