#include <gtest/gtest.h>

#include "tq/exported_symbols.h"

namespace {

TEST(vkr210_exports, only_the_driver_entry_points_and_the_file_version) {
  const auto all = tq::symbols::exported_symbols(VKR210_PLUGIN);
  ASSERT_FALSE(all.empty());
  bool fileVersion = false;
  for (const auto& name : all) {
    fileVersion = fileVersion || name == "tq_file_version";
    EXPECT_TRUE(name.starts_with("oniDriver") || name == "tq_file_version") << name;
  }
  EXPECT_TRUE(fileVersion);
}

}  // namespace
