// tq_list_exports <library> [prefix...]: prints the exported symbols of a
// shared library that start with one of the prefixes (by default the
// project's own), one a line.
#include "tq/exported_symbols.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tq_list_exports <shared library> [prefix...]\n");
    return 2;
  }
  std::vector<std::string_view> prefixes(argv + 2, argv + argc);
  if (prefixes.empty()) prefixes = tq::symbols::project_prefixes();
  try {
    for (const auto& name : tq::symbols::keep_prefixed(tq::symbols::exported_symbols(argv[1]), prefixes)) {
      std::printf("%s\n", name.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tq_list_exports: %s\n", e.what());
    return 1;
  }
  return 0;
}
