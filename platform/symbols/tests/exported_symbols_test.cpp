/*
 * Runs the export lister on two built libraries, a hand-made symbol list and unreadable input,
 * checking both which names come out and their order.
 */
#include "tq/exported_symbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "source_paths.h"
#include "tq/temp_folder.h"

namespace {

using ::testing::ElementsAre;

TEST(exported_symbols, version_script_decides_the_surface) {
  const auto all = tq::symbols::exported_symbols(PROBE_LIBRARY);
  const auto own = tq::symbols::keep_prefixed(all, tq::symbols::project_prefixes());
  // ElementsAre also pins the sorted order. tq_probe_left_out_by_script has a project prefix too,
  // so its absence shows it was not exported.
  EXPECT_THAT(own, ElementsAre("tessera::probe_twice(int)", "tq_file_version", "tq_probe_answer"));
}

TEST(exported_symbols, driver_plugin_exports_only_driver_entry_points) {
  const auto all = tq::symbols::exported_symbols(SMOKE_DRIVER);
  // On an empty list the loop below would pass without checking a name.
  ASSERT_FALSE(all.empty());
  for (const auto& name : all) EXPECT_TRUE(name.starts_with("oniDriver")) << name;
}

TEST(exported_symbols, keep_prefixed_filters_by_any_prefix) {
  const std::vector<std::string> symbols = {"tq720_get_version", "std::vector<int>::size", "tessera::x()", "_init"};
  EXPECT_THAT(tq::symbols::keep_prefixed(symbols, {"tq720_", "tessera::"}),
              ElementsAre("tq720_get_version", "tessera::x()"));
}

TEST(exported_symbols, rejects_missing_and_non_elf_files) {
  EXPECT_THROW(tq::symbols::exported_symbols("/nonexistent/libnothing.so"), std::runtime_error);
  const tq::testing::temp_folder folder("tq_symbols_test");
  // The literal is split because E would otherwise be read as part of the hex escape. Its 19 bytes
  // are too short for an ELF header.
  const auto junk = folder.write("junk.so", "\x7f" "ELF but not really");
  EXPECT_THROW(tq::symbols::exported_symbols(junk.string()), std::runtime_error);
}

}  // namespace
