#include <gtest/gtest.h>

#include "source_paths.h"
#include "tq/exported_symbols.h"

namespace {

// ONI_PLUGIN: the plug-in under test, named by its test's source paths.
TEST(plugin_exports, only_the_driver_entry_points_and_the_file_version) {
  const auto all = tq::symbols::exported_symbols(ONI_PLUGIN);
  ASSERT_FALSE(all.empty());
  bool fileVersion = false;
  for (const auto& name : all) {
    fileVersion = fileVersion || name == "tq_file_version";
    EXPECT_TRUE(name.starts_with("oniDriver") || name == "tq_file_version") << name;
  }
  EXPECT_TRUE(fileVersion);
}

}  // namespace
