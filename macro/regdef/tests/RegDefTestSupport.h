#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../../tests/TestSupport.h"
#include "sextant/CRegDefFileIF.h"
#include "source_paths.h"

// Shared pieces of the register definition file tests.
namespace regdef_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Fixture(const std::string& relative) {
  return std::string(SEXTANT_FIXTURES) + "/regdef/" + relative;
}

// Golden texts are stored with LF; the objects write CR LF (WithCrLf).

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every message, one per line.
inline std::string ErrorList(CRegDefFileIF& file) {
  std::string list;
  for (uint32_t i = 0; i < file.vfGetErrorCount(); ++i) list += std::string(file.vfGetErrorMessage(i)) + "\n";
  return list;
}

struct FileDeleter {
  void operator()(CRegDefFileIF* file) const { DeleteRegDefFile(file); }
};
using FilePtr = std::unique_ptr<CRegDefFileIF, FileDeleter>;

}  // namespace regdef_test
