// The sectioned format: the first byte chooses a plain .rgi, an encoded
// .rgi made from the rest, or another extension; then every record is walked
// on both wires and the dump, preamble and error texts are read. The folder
// or FIFO the rest may ask for (tq/fuzzed_path.h) never loads.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzFile.h"
#include "sextant/CRegDefFileIF.h"
#include "sextant_coder/LineEncoder.h"

namespace {

std::string Encoded(const std::string& text) {
  std::istringstream lines(text);
  std::string encoded;
  for (std::string line; std::getline(lines, line);) encoded += sextant_coder::EncodeLine(line) + "\r\n";
  return encoded;
}

volatile std::size_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int form = data[0] % 3;
  const auto kind = tq::testing::asked_kind(text);
  const std::string path = WriteFuzzFile(form == 2 ? "map.txt" : "map.rgi", form == 1 ? Encoded(text) : text, kind);

  CRegDefFileIF* file = CreateRegDefFile();
  if (file->vfLoad(path.c_str()) && kind != tq::testing::path_kind::file) __builtin_trap();
  std::size_t total = 0;
  for (uint32_t i = 0; i <= file->vfGetRegisterCount(); ++i) {
    CRegFieldsIF* r = file->vfGetRegister(i);
    if (r == nullptr) continue;
    for (int wire : {0, 1}) {
      if (wire == 0 ? r->vfHasAddress3Wire() : r->vfHasAddress2Wire())
        total += r->vfGetAddress(wire) + r->vfIsHiAddress(wire);
    }
    total += std::string(r->vfGetName()).size() + r->vfGetLsb() + r->vfGetLength() + r->vfGetRw();
    total += std::string(r->vfGetDescription()).size() + std::string(r->vfGetFunction()).size();
  }
  total += std::string(file->vfGetDumpText()).size();
  for (int i = -1; i <= static_cast<int>(file->vfGetPreambleCount()); ++i) {
    const char* token = file->vfGetPreamble(i);
    if (token != nullptr) total += std::string(token).size();
  }
  for (uint32_t i = 0; i <= file->vfGetErrorCount(); ++i) total += std::string(file->vfGetErrorMessage(i)).size();
  sink = total;
  DeleteRegDefFile(file);
  return 0;
}
