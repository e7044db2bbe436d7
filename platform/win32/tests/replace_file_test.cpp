/*
 * Saves a short text with replace_file over different things that may stand at a name, and
 * compares the result, errno and what the folder holds afterwards. A table covers files, links, a
 * folder and a FIFO; the later tests cover permissions, name lengths and a write that fails
 * halfway. Each case works in a temporary folder and counts its entries, so a leftover temporary
 * file shows up as one entry too many.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tq/file_size_limit.h"
#include "tq/temp_folder.h"
#include "tq/win32/regular_file.h"

namespace {

namespace fs = std::filesystem;
using tq::win32::file_save;
using tq::win32::link_at_name;
using tq::win32::replace_file;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts a link as one entry, whether or not its target exists.
std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// What stands at the name before the save, and what the save gives.
struct at_name {
  const char* what;
  void (*make)(const tq::testing::temp_folder& folder);  // makes "target"
  link_at_name links;
  file_save result;
  int reason;               // errno on failure
  // Null skips the checks of the link and of the file behind it.
  const char* target_text;  // "file.txt" afterwards
};

void old_file(const tq::testing::temp_folder& folder) { folder.write("target", "old"); }
void nothing(const tq::testing::temp_folder&) {}
void link_to_file(const tq::testing::temp_folder& folder) {
  folder.write("file.txt", "old");
  fs::create_symlink("file.txt", folder / "target");
}
// The file the link names is not there yet: the save makes it, as opening
// the name would.
void link_to_nothing(const tq::testing::temp_folder& folder) { fs::create_symlink("file.txt", folder / "target"); }
// Following this link leads back to itself, so resolving it ends with ELOOP.
void link_loop(const tq::testing::temp_folder& folder) { fs::create_symlink("target", folder / "target"); }
void a_folder(const tq::testing::temp_folder& folder) { fs::create_directory(folder / "target"); }
// No process reads from this FIFO. Opening it for writing without waiting then fails with ENXIO,
// where a waiting open would block the test.
void a_fifo(const tq::testing::temp_folder& folder) { ::mkfifo((folder / "target").c_str(), 0600); }

TEST(replace_file, what_stands_at_the_name_decides) {
  const at_name cases[] = {
      {"an old file", old_file, link_at_name::follow, file_save::saved, 0, nullptr},
      {"nothing", nothing, link_at_name::refuse, file_save::saved, 0, nullptr},
      {"a link, followed", link_to_file, link_at_name::follow, file_save::saved, 0, "new"},
      {"a link, refused", link_to_file, link_at_name::refuse, file_save::link_refused, ELOOP, "old"},
      {"a link to nothing yet, followed", link_to_nothing, link_at_name::follow, file_save::saved, 0, "new"},
      {"a link to itself", link_loop, link_at_name::follow, file_save::not_opened, ELOOP, nullptr},
      {"a folder", a_folder, link_at_name::follow, file_save::not_opened, EISDIR, nullptr},
      {"a FIFO", a_fifo, link_at_name::follow, file_save::not_opened, ENXIO, nullptr},
  };
  for (const at_name& c : cases) {
    const tq::testing::temp_folder folder{"tq_replace"};
    c.make(folder);
    // Counted after the setup and before the save, as the base for the last check of the loop.
    const std::size_t entries = entry_count(folder.path());
    // Cleared so that a value left by the setup cannot pass for the reason of a failure.
    errno = 0;
    EXPECT_EQ(replace_file((folder / "target").string(), "new", c.links), c.result) << c.what;
    if (c.result != file_save::saved) EXPECT_EQ(errno, c.reason) << c.what;
    // A save through a link is checked further down, by the text of the file it names.
    if (c.result == file_save::saved && !fs::is_symlink(folder / "target")) {
      EXPECT_EQ(text_of(folder / "target"), "new") << c.what;
    }
    if (c.target_text != nullptr) {
      EXPECT_TRUE(fs::is_symlink(folder / "target")) << c.what;
      EXPECT_EQ(text_of(folder / "file.txt"), c.target_text) << c.what;
    }
    // A save adds an entry in two cases only. With nothing at the name the count goes from 0 to 1;
    // with a link to a missing file it goes from 1 to 2, the link and the new "file.txt".
    // Replacing an old file, or failing, must leave the count unchanged.
    EXPECT_EQ(entry_count(folder.path()), entries + (entries == 0 && c.result == file_save::saved) +
                                              (c.make == link_to_nothing && c.result == file_save::saved))
        << c.what;
  }
}

TEST(replace_file, the_old_file_keeps_its_permissions) {
  const tq::testing::temp_folder folder{"tq_replace"};
  const auto target = folder.write("target", "old");
  // Set explicitly, so that the umask of the test run has no say in the expected mode.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(replace_file(target.string(), "new"), file_save::saved);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A name as long as a folder entry may be still saves: the temporary file
// beside it cannot take the name with a tail.
TEST(replace_file, a_name_of_the_longest_length_saves) {
  const tq::testing::temp_folder folder{"tq_replace"};
  // With NAME_MAX characters the name is already full, so even one added character would make it
  // invalid.
  const auto target = folder.write(std::string(NAME_MAX, 'n'), "old");
  ASSERT_EQ(replace_file(target.string(), "new"), file_save::saved);
  EXPECT_EQ(text_of(target), "new");
  EXPECT_EQ(entry_count(folder.path()), 1u);
}

// Refused as opening it would be, before anything is written.
TEST(replace_file, a_name_longer_than_a_folder_entry_may_be_is_not_opened) {
  const tq::testing::temp_folder folder{"tq_replace"};
  errno = 0;
  EXPECT_EQ(replace_file((folder / std::string(NAME_MAX + 1, 'n')).string(), "new"), file_save::not_opened);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(entry_count(folder.path()), 0u);
}

// A file size limit stands in for a full disk.
TEST(replace_file, a_failed_write_keeps_the_old_file_and_leaves_nothing_behind) {
  const tq::testing::temp_folder folder{"tq_replace"};
  const auto target = folder.write("target", "old");
  // Declared outside the block so that the checks run after the limit object is gone.
  file_save result;
  int reason;
  {
    const tq::testing::file_size_limit full_disk(4096);
    errno = 0;
    // The 10000 bytes cannot fit under the limit of 4096, so the write fails after the save has
    // begun.
    result = replace_file(target.string(), std::string(10000, 'x'));
    // Copied at once, because leaving the block runs a destructor that may change errno.
    reason = errno;
  }
  EXPECT_EQ(result, file_save::write_failed);
  EXPECT_EQ(reason, EFBIG);
  EXPECT_EQ(text_of(target), "old");
  EXPECT_EQ(entry_count(folder.path()), 1u);
}

}  // namespace
