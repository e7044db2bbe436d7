// tq_list_exports <library> [prefix...]: prints the exported symbols of a
// shared library that start with one of the prefixes (by default the
// project's own), one a line.
#include "tq/exported_symbols.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool kTool{"tq_list_exports",
                              "usage: tq_list_exports <shared library> [prefix...]\n"
                              "  Prints the library's exported symbols that start with a prefix (by default the\n"
                              "  project's own), one a line.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  if (argc < 2) return tq::cli::usage_error(kTool);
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
  return tq::cli::finish_standard_output(kTool, 0);
}
