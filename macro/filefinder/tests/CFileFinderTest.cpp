/*
 * Walks folders through CFileFinder and checks which entries come back, in what order and when.
 * The fixture fills a temporary folder with six files and one folder, and Walk drives a finder
 * over a pattern, marking folders with a trailing slash. The last test matches patterns against
 * names directly, without touching any files.
 */
#include "CFileFinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FileFinder : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.txt", "a.txt", ".hidden.txt", "A.TXT", "c[1].txt", "notes"})
      std::ofstream(root_ + "/" + name) << "x";
    fs::create_directory(root_ + "/folder.txt");
  }
  // FindNext loads one match and returns whether another follows, so the name is taken after each
  // call, including the one that returns false: two matches give true, then false.
  std::vector<std::string> Walk(const std::string& pattern) {
    std::vector<std::string> names;
    CFileFinder finder;
    if (!finder.FindFirst(pattern)) return names;
    bool more = true;
    while (more) {
      more = finder.FindNext();
      names.push_back(finder.GetFileName() + (finder.IsFolder() ? "/" : ""));
    }
    return names;
  }

  tq::testing::temp_folder folder_{"sextant_finder"};
  // Must stay declared after folder_, because members are initialised in declaration order.
  const std::string root_ = folder_.path().string();
};

TEST_F(FileFinder, ListsMatchesSortedBytewiseFoldersIncluded) {
  EXPECT_EQ(Walk(root_ + "/*.txt"),
            (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "c[1].txt", "folder.txt/"}));
  EXPECT_EQ(Walk(root_ + "\\?.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Walk(root_ + "/c[1].txt"), (std::vector<std::string>{"c[1].txt"}));
  // Seven is the six files plus folder.txt: *.* also takes notes, which has no dot.
  EXPECT_EQ(Walk(root_ + "/*.*").size(), 7u);
  EXPECT_EQ(Walk(root_ + "/").size(), 7u);
  EXPECT_TRUE(Walk(root_ + "/*.csv").empty());
  EXPECT_TRUE(Walk(root_ + "/missing/*").empty());
}

TEST_F(FileFinder, ReportsNothingUntilTheFirstFindNext) {
  CFileFinder finder;
  // The fixture makes no folder named sub, and the path expected below has lost sub/.., so the
  // match must not depend on sub existing.
  ASSERT_TRUE(finder.FindFirst(root_ + "/sub/../a.*"));
  EXPECT_EQ(finder.GetFileName(), "");
  EXPECT_EQ(finder.GetFilePath(), "");
  EXPECT_FALSE(finder.FindNext());
  EXPECT_EQ(finder.GetFilePath(), root_ + "/a.txt");
  // A call past the last match returns false and leaves the current entry as it was.
  EXPECT_FALSE(finder.FindNext());
  EXPECT_EQ(finder.GetFileName(), "a.txt");
  finder.Close();
  EXPECT_EQ(finder.GetFileName(), "");
  EXPECT_FALSE(finder.FindNext());
}

TEST_F(FileFinder, RelativePatternsUseTheCurrentFolder) {
  const tq::testing::scoped_working_directory inside(root_);
  CFileFinder finder;
  EXPECT_TRUE(finder.FindFirst("notes"));
  EXPECT_EQ(finder.GetFolderPath(), root_ + "/");
  EXPECT_TRUE(finder.FindFirst(""));
}

TEST_F(FileFinder, LimitsOfPatternAndFolder) {
  CFileFinder finder;
  EXPECT_FALSE(finder.FindFirst(root_ + "/" + std::string(260, 'x')));
  const std::string deep = "/" + std::string(255, 'd') + "/*";
  EXPECT_FALSE(finder.FindFirst(deep));
}

TEST(FilePattern, MatchesWildcardsInTheLastComponent) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", ".x", true},      {"*.txt", "a.txt", true},   {"*.txt", "a.TXT", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},   {"*a*b", "xaab", true},     {"*a*b", "xaba", false},   {"[ab]", "a", false},
      {"[ab]", "[ab]", true}, {"*.*", "noext", true},     {"", "any", true},         {"**x", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
