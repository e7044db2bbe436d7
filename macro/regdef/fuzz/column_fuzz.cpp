// The column format: load, dump, merge, dump again. The folder or FIFO an
// input may ask for (tq/fuzzed_path.h) never loads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "sextant/CRegDefFileIF.h"

namespace {
volatile std::size_t sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto kind = tq::testing::asked_kind(input);
  const std::string path = WriteFuzzFile("map.txt", input, kind);
  PSCRegDefFile file;
  if (file.vfLoad(path.c_str()) && kind != tq::testing::path_kind::file) __builtin_trap();
  std::size_t total = std::string(file.vfGetDumpText()).size();
  file.vfMergeFields();
  total += std::string(file.vfGetDumpText()).size();
  for (uint32_t i = 0; i < file.vfGetErrorCount(); ++i) total += std::string(file.vfGetErrorMessage(i)).size();
  sink = total;
  return 0;
}
