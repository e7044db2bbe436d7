/*
 * Feeds path texts with mixed separators to the Win32 path helpers and compares the text that
 * comes back. The tests create no files, so each expected result follows from the characters of
 * the path and not from what exists on disk. They go from a single separator to splitting, joining
 * and finally cleaning a whole path for display.
 */
#include "tq/win32/path_text.h"

#include <gtest/gtest.h>

namespace {

using namespace tq::win32;

TEST(path_text, separators_and_absolute_paths) {
  EXPECT_TRUE(is_separator('\\'));
  EXPECT_TRUE(is_separator('/'));
  EXPECT_FALSE(is_separator(':'));
  // A drive counts by a colon in second place: "C:x" and "c:" are absolute, while "C" and "ab:c"
  // are not.
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {{"\\a", true},   {"/a", true}, {"C:x", true}, {"C:\\x", true}, {"c:", true},
               {"a\\b", false}, {"", false},  {"C", false},  {"ab:c", false}, {"..\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
}

TEST(path_text, folder_of_keeps_everything_up_to_the_last_separator) {
  EXPECT_EQ(folder_of("a\\b/c.mac"), "a\\b/");
  EXPECT_EQ(folder_of("a/b\\c.mac"), "a/b\\");
  EXPECT_EQ(folder_of("\\x"), "\\");
  EXPECT_EQ(folder_of("dir\\"), "dir\\");
  EXPECT_EQ(folder_of("file.mac"), "");
  EXPECT_EQ(folder_of(""), "");
}

TEST(path_text, join_inserts_a_backslash_only_when_needed) {
  EXPECT_EQ(join_path("a", "b.mac"), "a\\b.mac");
  EXPECT_EQ(join_path("a\\", "b.mac"), "a\\b.mac");
  EXPECT_EQ(join_path("/m/", "sub\\a.mac"), "/m/sub\\a.mac");
  EXPECT_EQ(join_path("", "b.mac"), "b.mac");
  // An empty second part still gets the separator, so the result keeps the form of a folder.
  EXPECT_EQ(join_path("a", ""), "a\\");
}

TEST(path_text, native_path_only_turns_backslashes) {
  EXPECT_EQ(native_path("/m/sub\\a.mac"), "/m/sub/a.mac");
  EXPECT_EQ(native_path("C:\\x\\\\y"), "C:/x//y");  // nothing collapsed, drive kept
  EXPECT_EQ(native_path("plain"), "plain");
}

TEST(path_text, shown_path_is_the_native_path_without_doubled_separators_or_dot_parts) {
  EXPECT_EQ(shown_path("/lib/Drivers\\input\\\\devpipe_api.ini"), "/lib/Drivers/input/devpipe_api.ini");
  EXPECT_EQ(shown_path("//a/./b\\.\\c/"), "/a/b/c/");
  EXPECT_EQ(shown_path("a/../b"), "a/../b");  // a link at a decides where .. goes
  EXPECT_EQ(shown_path("./x"), "x");
  EXPECT_EQ(shown_path("."), ".");
  EXPECT_EQ(shown_path(""), "");
}

}  // namespace
