/*
 * Checks the fuzzing helpers in two halves: asked_kind, which turns the first input byte into a
 * path kind, and place, which makes that kind on disk. The placement tests work in temporary
 * folders and inspect links without following them, except where following is the point.
 */
#include "tq/fuzzed_path.h"

#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "tq/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tq::testing::path_kind;

// Only the first byte counts, so a later \x01 still means a file, and \x03 means a file unless
// links are asked for.
TEST(fuzzed_path, first_byte_asks_for_the_kind) {
  const struct {
    std::string_view bytes;
    path_kind kind;
  } cases[] = {{"", path_kind::file},         {"[section]", path_kind::file},
               {"\x01", path_kind::folder},   {"\x01sub/a", path_kind::folder},
               {"\x02pipe", path_kind::fifo}, {"\x03", path_kind::file},
               {"a\x01", path_kind::file}};
  for (const auto& c : cases) EXPECT_EQ(tq::testing::asked_kind(c.bytes), c.kind) << c.bytes;
  EXPECT_EQ(tq::testing::asked_kind("\x03", true), path_kind::link_to_folder);
  EXPECT_EQ(tq::testing::asked_kind("\x04", true), path_kind::link_to_itself);
  EXPECT_EQ(tq::testing::asked_kind("\x02", true), path_kind::fifo);
}

// Both link kinds map to symlink, so this cannot tell them apart; the test of where links lead
// does.
fs::file_type type_of(path_kind kind) {
  switch (kind) {
    case path_kind::folder:
      return fs::file_type::directory;
    case path_kind::fifo:
      return fs::file_type::fifo;
    case path_kind::link_to_folder:
    case path_kind::link_to_itself:
      return fs::file_type::symlink;
    case path_kind::file:
      break;
  }
  return fs::file_type::regular;
}

// Whatever stood at the name before, the kind asked stands there after, and a
// FIFO in the way is replaced, never opened (which would wait for a reader).
TEST(fuzzed_path, places_each_kind_over_whatever_stood_there) {
  const std::function<void(const fs::path&)> before[] = {
      [](const fs::path&) {},
      [](const fs::path& p) { std::ofstream(p) << "old"; },
      [](const fs::path& p) { fs::create_directory(p); },
      [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
      [](const fs::path& p) { fs::create_symlink("elsewhere", p); },
  };
  for (const auto kind : {path_kind::file, path_kind::folder, path_kind::fifo, path_kind::link_to_folder,
                          path_kind::link_to_itself}) {
    // Five kinds over five starting states make 25 runs, each in a fresh folder so that nothing
    // carries over.
    for (std::size_t i = 0; i < std::size(before); ++i) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", before " + std::to_string(i));
      const tq::testing::temp_folder folder("tq_fuzzed_path_test");
      const auto path = folder / "sub/name";
      fs::create_directories(path.parent_path());
      before[i](path);
      // The explicit length 3 keeps the zero byte and the y; without it the view would end after
      // x.
      ASSERT_TRUE(tq::testing::place(path, kind, std::string_view("x\0y", 3)));
      // symlink_status looks at the link itself. Following it would report a directory for the
      // folder link and fail on the self link.
      EXPECT_EQ(fs::symlink_status(path).type(), type_of(kind));
      if (kind == path_kind::file) {
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("x\0y", 3));
      }
    }
  }
}

// The links lead back: to the folder holding the name, and to the name.
TEST(fuzzed_path, links_lead_to_their_folder_and_to_themselves) {
  const tq::testing::temp_folder folder("tq_fuzzed_path_test");
  ASSERT_TRUE(tq::testing::place(folder / "sub/up", path_kind::link_to_folder));
  // The link's target is ".", which resolves from the folder that holds the link, here sub.
  EXPECT_TRUE(fs::equivalent(folder / "sub/up", folder / "sub"));
  ASSERT_TRUE(tq::testing::place(folder / "sub/self", path_kind::link_to_itself));
  EXPECT_EQ(fs::read_symlink(folder / "sub/self"), "self");
  std::error_code error;
  // exists follows the link and meets a loop; the overload with an error code returns false where
  // the other would throw.
  EXPECT_FALSE(fs::exists(folder / "sub/self", error));
}

TEST(fuzzed_path, makes_the_folders_on_its_way_and_keeps_a_folder_with_content) {
  const tq::testing::temp_folder folder("tq_fuzzed_path_test");
  EXPECT_TRUE(tq::testing::place(folder / "a/b/c", path_kind::fifo));
  EXPECT_TRUE(fs::is_fifo(folder / "a/b/c"));
  // a still holds b, so place cannot remove it, and its exclusive open then fails on the existing
  // name. The FIFO further down must survive the attempt.
  EXPECT_FALSE(tq::testing::place(folder / "a", path_kind::file, "x"));
  EXPECT_TRUE(fs::is_fifo(folder / "a/b/c"));
}

}  // namespace
