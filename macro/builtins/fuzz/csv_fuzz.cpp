// A CSV file of arbitrary bytes read, cut into rows and built into the
// command's value, with and without conversion. A file always reads; the
// folder or FIFO an input may ask for (tq/fuzzed_path.h) never does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CsvResult.h"
#include "CsvRows.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto kind = tq::testing::asked_kind(input);
  const std::string path = WriteFuzzFile("data.csv", input, kind);
  std::string text;
  const bool read = ReadCsvText(path, text) == tq::win32::file_read::ok;
  if (read != (kind == tq::testing::path_kind::file)) __builtin_trap();
  std::size_t rows = 0;
  ForEachCsvRow(text, [&rows](const CsvCells& cells) {
    if (cells.empty()) __builtin_trap();
    ++rows;
  });
  if (CsvResultBytes(text) < rows * sizeof(CMacroCommonValue)) __builtin_trap();
  for (const bool convert : {false, true}) {
    CMacroCommonValue result;
    std::string outOfRange;
    const bool built = MakeCsvResult(text, convert, result, outOfRange);
    if (built != outOfRange.empty() || (!convert && !built)) __builtin_trap();
    if (built && result.m_elements.size() != rows + 1) __builtin_trap();
  }
  return 0;
}
