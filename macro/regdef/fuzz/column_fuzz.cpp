// The column format: load, dump, merge, dump again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "sextant/CRegDefFileIF.h"

namespace {
volatile std::size_t sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteFuzzFile("map.txt", std::string(reinterpret_cast<const char*>(data), size));
  PSCRegDefFile file;
  file.vfLoad(path.c_str());
  std::size_t total = std::string(file.vfGetDumpText()).size();
  file.vfMergeFields();
  total += std::string(file.vfGetDumpText()).size();
  for (uint32_t i = 0; i < file.vfGetErrorCount(); ++i) total += std::string(file.vfGetErrorMessage(i)).size();
  sink = total;
  return 0;
}
