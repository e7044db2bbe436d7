// ReadCsvRows on arbitrary bytes, then every cell through the conversion. A
// file always reads; the folder or FIFO an input may ask for
// (tq/fuzzed_path.h) never does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CsvRows.h"
#include "FuzzFile.h"

namespace {
volatile std::size_t sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto kind = tq::testing::asked_kind(input);
  const std::string path = WriteFuzzFile("data.csv", input, kind);
  std::vector<CsvRow> rows;
  if (ReadCsvRows(path, rows) != (kind == tq::testing::path_kind::file)) __builtin_trap();
  std::size_t total = 0;
  for (const CsvRow& row : rows) {
    for (const std::string& cell : row) total += ConvertCsvCell(cell).has_value() ? 1 : 2;
  }
  sink = total;
  return 0;
}
