// Arbitrary lines through the decoder, and the encoder's round trip for
// lines without 0xFF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lexer/CLex.h"
#include "sextant_coder/LineEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  CLex::DecodeLine(line, decoded);
  CLex::DecodeSource(line);
  if (line.find('\xFF') != std::string::npos) return 0;
  CLex::DecodeLine(sextant_coder::EncodeLine(line), decoded);
  if (decoded != line) std::abort();
  return 0;
}
