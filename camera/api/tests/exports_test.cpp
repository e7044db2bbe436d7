#include "tq/exported_symbols.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "source_paths.h"

namespace {

// The exports the public header declares.
std::set<std::string> declared_functions() {
  std::ifstream header(TQ720_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string source = text.str();
  const std::regex declaration(R"(TQ720_API\s+[^;(]*?\b(tq720_\w+)\s*\()");
  std::set<std::string> names;
  for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// libtq720 exports exactly the functions its header declares and its file
// version. Symbols of other origin (libstdc++ template instances and the
// like) are not ours to compare.
TEST(tq720_exports, exactly_the_declared_functions_and_the_file_version) {
  auto expected = declared_functions();
  EXPECT_EQ(expected.size(), 61u);
  expected.insert("tq_file_version");
  const auto symbols = tq::symbols::exported_symbols(TQ720_LIBRARY);
  const auto ours = tq::symbols::keep_prefixed(symbols, tq::symbols::project_prefixes());
  EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), expected);
}

}  // namespace
