/*
 * Checks through the real file system that temporary folders are distinct, writable and removed at
 * scope end, and that a scoped change of working directory is undone.
 */
#include "tq/temp_folder.h"

#include "tq/scoped_working_directory.h"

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
  // Declared outside the block so the path can still be checked after both folders are destroyed.
  fs::path kept;
  {
    const tq::testing::temp_folder first("tq_temp_folder_test");
    const tq::testing::temp_folder second("tq_temp_folder_test");
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(fs::is_directory(first.path()));
    EXPECT_TRUE(fs::is_empty(first.path()));
    // The explicit length 3 keeps the embedded zero byte; a plain literal would stop after "x".
    const auto file = first.write("a/b/c.bin", std::string("x\0y", 3));
    EXPECT_EQ(file, first / "a/b/c.bin");
    EXPECT_EQ(read(file), std::string("x\0y", 3));
    first.write("a/b/c.bin", "z");
    EXPECT_EQ(read(file), "z") << "a second write replaces the file";
    kept = first.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(scoped_working_directory, moves_there_and_back_also_past_a_failure) {
  const fs::path before = fs::current_path();
  const tq::testing::temp_folder folder("tq_working_directory_test");
  {
    const tq::testing::scoped_working_directory inside(folder.path());
    // The system may report the working directory with symbolic links resolved, so the expected
    // path is made canonical first.
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.path()));
    std::ofstream("here.bin") << "x";
    EXPECT_TRUE(fs::exists(folder / "here.bin")) << "relative names land in the folder";
  }
  EXPECT_EQ(fs::current_path(), before);
  // A constructor that throws gets no destructor call, so nothing would restore the directory
  // afterwards; it must still be unchanged.
  EXPECT_THROW(tq::testing::scoped_working_directory(folder / "missing"), fs::filesystem_error);
  EXPECT_EQ(fs::current_path(), before);
}

}  // namespace
