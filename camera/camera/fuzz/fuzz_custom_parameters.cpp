// Arbitrary parameter lists through the custom-function parameter checker:
// the input is lines, each a type byte (also codes that do not exist)
// followed by the parameter's text; an empty line adds a type without a
// text, so that the counts can differ.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camera/custom_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  std::vector<std::int32_t> types;
  std::size_t start = 0;
  while (start < input.size()) {
    const auto end = std::min(input.find('\n', start), input.size());
    const auto line = input.substr(start, end - start);
    types.push_back(line.empty() ? 0 : static_cast<std::uint8_t>(line.front()) % 5);
    if (!line.empty()) texts.emplace_back(line.substr(1));
    start = end + 1;
  }
  tessera::parse_custom_function_parameters(texts, types);
  return 0;
}
