/*
 * Checks how AutoTestInfoImpl finds script files: the order and filtering of a recursive listing,
 * the error for a missing folder, and the place where a board's script folder is expected.
 */
#include "lynx/AutoTestInfoImpl.h"

#include "log_capture.h"

#include "tq/win32/module_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kScriptListingMask = "LYNXAutoTestInfoImpl";

class ScriptListingTest : public lynx::testing::LoggedTest
{
};

TEST_F(ScriptListingTest, ListsSubFoldersFirstByNameIgnoringCaseAndSkipsHiddenNames)
{
    const std::string folder = lynx::testing::Fixture("listing/");
    std::vector<std::string> paths;
    EXPECT_EQ(AutoTestInfoImpl::ListScripts(folder, paths), 0u);
    // Plain byte order would put "Sub2" before "sub" and "B.TXT" before "a.txt", so this order
    // holds only if case is ignored. ElementsAre also fails on an extra entry, which is how a
    // listed hidden name would show.
    EXPECT_THAT(paths, ::testing::ElementsAre(folder + "sub/a.txt", folder + "Sub2/deep/deeper/z.txt", folder + "a.txt",
                                              folder + "B.TXT", folder + "c.Txt", folder + "x.txt"));
}

TEST_F(ScriptListingTest, AMissingFolderIsAListingError)
{
    std::vector<std::string> paths;
    EXPECT_NE(AutoTestInfoImpl::ListScripts(lynx::testing::Fixture("no_such_folder/"), paths), 0u);
    EXPECT_TRUE(paths.empty());
    EXPECT_THAT(Messages(kScriptListingMask), ::testing::Contains(::testing::HasSubstr("Search start baseDir : '")));
}

TEST_F(ScriptListingTest, TheBoardFolderLiesTwoLevelsAboveTheDriverUnderIcfs)
{
    const fs::path library =
        tq::win32::module_folder_of(reinterpret_cast<const void*>(&AutoTestInfoImpl::ScriptFolder));
    const std::string folder = AutoTestInfoImpl::ScriptFolder("LYNX999");
    // For a library in /a/b/c this gives /a/icfs/LYNX999/; joining the empty path adds the closing
    // separator.
    EXPECT_EQ(folder, ((library / ".." / ".." / "icfs" / "LYNX999").lexically_normal() / "").string());
    EXPECT_TRUE(fs::path(folder).is_absolute());

    std::vector<std::string> paths;
    // Relies on no LYNX999 folder existing at that place.
    EXPECT_EQ(AutoTestInfoImpl().GetAutoTestList(paths, "LYNX999"), AutoTestInfoImpl::kNoFolder);
    EXPECT_THAT(Messages(kScriptListingMask), ::testing::ElementsAre("No exist directory path"));
}

}  // namespace
