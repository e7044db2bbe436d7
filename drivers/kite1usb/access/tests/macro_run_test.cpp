/*
 * Checks a macro run from path to outcome: how a name becomes a full path, which files are
 * refused, what an initialising run keeps, how often the board is opened and which messages remain
 * after a failure. Macro files are written to the fixture's temporary folder and run on the
 * simulated board.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access_fixture.h"

namespace {

// The current folder for the life of the object.
class ScopedCurrentFolder
{
public:
    // The old folder is stored before the body switches, so the destructor can go back to it.
    explicit ScopedCurrentFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // Runs before the fixture's temporary folder is destroyed, so that folder is no longer the
    // current one by then.
    ~ScopedCurrentFolder() { std::filesystem::current_path(m_previous); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

TEST_F(AccessTest, AbsolutePathsStayAsTheyAre)
{
    // "C:a.iod" counts as absolute because of its drive letter, though no separator follows. The
    // last entry has 259 characters and passes; the path of 260 below is refused, as a length of
    // kMaxPath already is.
    for (const std::string& path : std::vector<std::string>{"/work/a.iod", "\\work\\a.iod", "D:/x.iod", "C:\\work\\a.iod", "C:a.iod",
                                   "/" + std::string(258, 'a')}) {
        std::string resolved;
        EXPECT_TRUE(access.ResolveMacroPath(path, resolved)) << path;
        EXPECT_EQ(resolved, path);
    }
    std::string resolved;
    EXPECT_FALSE(access.ResolveMacroPath("/" + std::string(259, 'a'), resolved));
}

TEST_F(AccessTest, RelativePathsJoinTheCurrentFolder)
{
    const ScopedCurrentFolder inFolder(folder.path());
    // Read back from the system, because ResolveMacroPath joins onto this same spelling.
    const std::string current = std::filesystem::current_path().string();
    std::string resolved;
    EXPECT_TRUE(access.ResolveMacroPath("a.iod", resolved));
    EXPECT_EQ(resolved, current + "\\a.iod");
    EXPECT_FALSE(access.ResolveMacroPath(std::string(KiteBoardAccess::kMaxPath, 'a'), resolved));
}

TEST_F(AccessTest, MissingMacroFileIsRefused)
{
    EXPECT_FALSE(access.RunMacro((folder / "none.mac").string(), false));
    EXPECT_FALSE(access.RunMacro("", false));
}

TEST_F(AccessTest, TeardownPathOnlyWhenTheMacroNamesOne)
{
    EXPECT_TRUE(access.RunMacro(Write("plain.icf", "a = 1"), true));
    EXPECT_EQ(access.GetTeardownMacroPath(), "");

    EXPECT_TRUE(access.RunMacro(Write("named.icf", "system.load_macro(0, \"teardown.ism\")"), true));
    EXPECT_EQ(access.GetTeardownMacroPath(), (folder / "teardown.ism").string());
}

TEST_F(AccessTest, RunOpensTheBoardOnce)
{
    auto& journal = tq::usb::sim_bus::instance().journal();
    constexpr std::uint8_t kSetConfiguration = 0x09;  // one per open
    // Both counts are taken after SetUp, so only what this run adds is measured: three records but
    // a single open, because the board is held open throughout the run.
    const std::size_t before = journal.control_requests(kSetConfiguration, path).size();
    const std::size_t records = board->records().size();
    EXPECT_TRUE(access.RunMacro(Write("records.icf", "direct.fpga(0x38, 0, 0, 0, 0)\ndirect.fpga(0x38, 0, 0, 0, 0)\n"
                                                     "direct.fpga(0x38, 0, 0, 0, 0)"),
                                true));
    EXPECT_EQ(board->records().size(), records + 3);
    EXPECT_EQ(journal.control_requests(kSetConfiguration, path).size(), before + 1);
}

TEST_F(AccessTest, FailedRunKeepsTheEngineMessagesInOrder)
{
    const std::string macro = Write("bad.mac", "a[1][2] = 1\nb = a[1][5]");
    EXPECT_FALSE(access.RunMacro(macro, false));
    const auto errors = access.GetErrorList();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("isn't exist elements"), std::string::npos);
    EXPECT_NE(errors[1].find("run time error !"), std::string::npos);

    EXPECT_TRUE(access.RunMacro(Write("good.mac", "a = 1"), false));
    // RunMacro clears the list before it starts, so the earlier failure's messages are gone after
    // a good run.
    EXPECT_TRUE(access.GetErrorList().empty());
}

}  // namespace
