#include "tq/temp_folder.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(temp_folder, is_fresh_and_goes_with_everything_in_it) {
  fs::path kept;
  {
    const tq::testing::temp_folder first("tq_temp_folder_test");
    const tq::testing::temp_folder second("tq_temp_folder_test");
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(fs::is_directory(first.path()));
    EXPECT_TRUE(fs::is_empty(first.path()));
    const auto file = first.write("a/b/c.bin", std::string("x\0y", 3));
    EXPECT_EQ(file, first / "a/b/c.bin");
    EXPECT_EQ(read(file), std::string("x\0y", 3));
    first.write("a/b/c.bin", "z");
    EXPECT_EQ(read(file), "z") << "a second write replaces the file";
    kept = first.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
