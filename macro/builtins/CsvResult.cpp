/*
 * Weighs and builds the nested array made from a CSV text. CsvResultBytes adds up the heap blocks
 * from the text alone, so a caller can refuse a value before MakeCsvResult allocates it. Both walk
 * the same lines and cells, and the builder reserves the counted capacities, so the two must keep
 * the same shape for the estimate to hold.
 */
#include "CsvResult.h"

#include <algorithm>
#include <vector>

#include "CsvRows.h"

namespace {

// What the heap hands out for a request of `bytes`: glibc's 8-byte chunk
// header, 16-byte granules, 32 bytes at least.
std::size_t HeapBlockBytes(std::size_t bytes) {
  if (bytes == 0) return 0;
  // Adds the header and rounds up to 16: 100 bytes become 123, cut to 112; 10 bytes become 33, cut
  // to 32.
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

std::size_t ArrayBytes(std::size_t elements) { return HeapBlockBytes(elements * sizeof(CMacroCommonValue)); }

// A text short enough for the string object itself takes nothing more.
std::size_t TextBytes(std::string_view text) {
  // The capacity of an empty string is the room inside the object itself.
  static const std::size_t inPlace = std::string().capacity();
  return text.size() > inPlace ? HeapBlockBytes(text.size() + 1) : 0;
}

bool CellValue(std::string_view cell, bool convert, CMacroCommonValue& value) {
  if (!convert) {
    value = CMacroCommonValue::String(std::string(cell));
    return true;
  }
  std::optional<CsvCellValue> converted = ConvertCsvCell(cell);
  if (!converted) return false;
  if (const auto* i = std::get_if<std::int32_t>(&*converted)) value = CMacroCommonValue::Integer(*i);
  else if (const auto* d = std::get_if<double>(&*converted)) value = CMacroCommonValue::Floating(*d);
  else value = CMacroCommonValue::String(std::move(std::get<std::string>(*converted)));
  return true;
}

CMacroCommonValue EmptyArray(std::size_t capacity) {
  CMacroCommonValue array;
  array.m_type = eMacroValueArray;
  array.m_elements.reserve(capacity);
  return array;
}

}  // namespace

std::size_t CsvResultBytes(std::string_view text) {
  std::size_t rows = 0;
  std::size_t bytes = 0;
  // Counted cell by cell: a line of millions of cells is weighed without
  // holding them.
  ForEachTextLine(text, [&](std::string_view line) {
    ++rows;
    std::size_t cells = 0;
    ForEachCsvCell(line, [&](std::string_view cell) {
      ++cells;
      bytes += TextBytes(cell);
    });
    bytes += ArrayBytes(cells);
  });
  // The extra element is the leading 0 of the result.
  return bytes + ArrayBytes(rows + 1);
}

bool MakeCsvResult(std::string_view text, bool convert, CMacroCommonValue& result, std::string& outOfRange) {
  std::size_t rows = 0;
  // Counted first so that the outer array is reserved once, at the size CsvResultBytes assumed.
  ForEachTextLine(text, [&rows](std::string_view) { ++rows; });
  result = EmptyArray(rows + 1);
  result.m_elements.push_back(CMacroCommonValue::Integer(0));
  bool inRange = true;
  ForEachCsvRow(text, [&](const CsvCells& cells) {
    // ForEachCsvRow cannot be stopped, so the rows after the first bad cell are skipped here.
    if (!inRange) return;
    CMacroCommonValue row = EmptyArray(cells.size());
    for (const std::string_view cell : cells) {
      CMacroCommonValue value;
      if (!CellValue(cell, convert, value)) {
        outOfRange = cell;
        inRange = false;
        return;
      }
      row.m_elements.push_back(std::move(value));
    }
    result.m_elements.push_back(std::move(row));
  });
  return inRange;
}
