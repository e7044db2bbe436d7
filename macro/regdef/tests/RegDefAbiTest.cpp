/*
 * Loads a separately built module at run time and lets it walk one file of each format, so that
 * calls cross the library boundary in both directions of ownership: the module creates and deletes
 * objects whose code lives in the library.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sextant/CRegDefFileIF.h>

#include "RegDefTestSupport.h"
#include "source_paths.h"

using namespace regdef_test;

namespace {

using WalkFunction = bool (*)(const char*, const char*, char*, std::size_t);

// The separately built module reaches the records, the merge and the dump of
// objects made in libSextant through the exported virtual tables.
TEST(RegDefAbi, SeparateModuleCreatesWalksAndDeletesBothFormats) {
  void* module = ::dlopen(REGDEF_HOST, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  const auto walk = reinterpret_cast<WalkFunction>(::dlsym(module, "RegDefHostWalk"));
  ASSERT_NE(walk, nullptr);
  std::string text(1 << 16, '\0');
  const std::string sectioned = Fixture("sectioned/sensor_map.rgi");
  const std::string column = Fixture("column/column_map.txt");
  EXPECT_TRUE(walk(sectioned.c_str(), column.c_str(), text.data(), text.size()));
  // The module writes a terminated string into the fixed buffer; cutting at the terminator keeps
  // the padding zeros out of the comparisons below.
  text.resize(text.find('\0'));
  EXPECT_EQ(text.substr(0, 30), "CHIP_ID 10/1 10/1 0:8 0\nMODE_S");
  EXPECT_NE(text.find("MODE 303002/0 303002/0 0:8 37\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WIDE 303010/1 303010/1 0:16 4660\n"), std::string::npos);
  // The column dump starts with address 0, so everything from 0:TRUE on must equal the golden
  // text.
  EXPECT_EQ(text.substr(text.find("0:TRUE")), WithCrLf(ReadFile(Fixture("column/column_map.merged.dump"))));
  // A failed sectioned load makes the whole walk false, even with a good column file.
  EXPECT_FALSE(walk("/nonexistent", column.c_str(), text.data(), text.size()));
  EXPECT_EQ(::dlclose(module), 0);
}

}  // namespace
