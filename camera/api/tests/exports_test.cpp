#include "tq/exported_symbols.h"

#include <gtest/gtest.h>

namespace {

// The C interface and the file version are all libtq720 shows: no symbol of
// its static parts or of the libraries it links may leak out.
TEST(tq720_exports, only_the_c_interface_and_file_version) {
  const auto symbols = tq::symbols::exported_symbols(TQ720_LIBRARY);
  ASSERT_FALSE(symbols.empty());
  for (const auto& name : symbols) {
    EXPECT_TRUE(name.starts_with("tq720_") || name == "tq_file_version") << name;
  }
}

}  // namespace
