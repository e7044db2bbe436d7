// Loading the client library: the version check, the failures of each step
// and the process-wide table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "binding/DllApi.h"
#include "board_param.h"
#include "client_library_fixtures.h"
#include "oniutil_testing/capture_log_writer.h"
#include "test_environment.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;
constexpr const char* kDllApiMask = "TarnVkr210DllApi";

class DllApiTest : public ::testing::Test
{
protected:
    TestEnvironment environment_;
};

// Joins the working environment of DllApiTest with the board parameter, for tests that must hold
// on each board. Tests that use the VKR210 alone stay on DllApiTest.
class DllApiBoards : public DllApiTest, public BoardParam
{
};

INSTANTIATE_TEST_SUITE_P(Boards, DllApiBoards, ::testing::ValuesIn(kBoards), BoardName);

// Each board's required version and versions around it.
struct VersionsAround
{
    const char* required;
    const char* older;      // one step below in the last field
    const char* newer;      // one step above in the last field
    const char* shortened;  // the required one without its trailing zeros
    const char* wideMinor;  // a minor of two digits above the required one
    const char* longer;     // the required one with a fifth field
    const char* garbled;    // a third field with a letter after a larger number
};

TEST_P(DllApiBoards, BothVersionsAreComparedFieldByField)
{
    const VersionsAround v =
        IsVkr610(Config())
            ? VersionsAround{"1.1.0.0", "1.0.9.9", "1.1.0.1", "1.1", "1.10.0.0", "1.1.0.0.9", "1.1.1x.0"}
            : VersionsAround{"2.3.0.0", "2.2.9.9", "2.3.0.1", "2.3", "2.10.0.0", "2.3.0.0.9", "2.3.1x.0"};
    // Ties the table above to the configuration: if a board's required version changes, the test
    // stops here instead of failing row by row.
    ASSERT_STREQ(v.required, Config().requiredVersion);
    struct Case
    {
        std::string api;
        std::string sys;
        bool accepted;
        Lines messages;
    };
    // A refusal logs two lines, the version found and the version required, both marked with the
    // kind that failed.
    const auto tooOld = [&](const std::string& kind, const std::string& version) {
        return Lines{"devpipe version is too old: " + kind + " version[" + version + "]",
                     "=> Required version [" + kind + ":" + v.required + "] or later"};
    };
    // When both versions are too old, both are reported, API before SYS. The check must not stop
    // at the first failure.
    Lines both = tooOld("API", v.older);
    const Lines oldSys = tooOld("SYS", v.older);
    both.insert(both.end(), oldSys.begin(), oldSys.end());
    const Case cases[] = {
        {v.required, v.required, true, {}},
        {v.newer, v.required, true, {}},
        {"3.0", v.required, true, {}},
        {v.shortened, v.required, true, {}},
        {v.wideMinor, v.longer, true, {}},
        {v.older, v.required, false, tooOld("API", v.older)},
        {v.required, v.older, false, oldSys},
        {v.older, v.older, false, both},
        {"", v.required, false, tooOld("API", "")},
        {"99999999999.0", v.garbled, true, {}},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the comparison sees the lines of this one call.
        oniutil::testing::CaptureLogWriter log;
        EXPECT_EQ(DllApi::CheckVersions(c.api.c_str(), c.sys.c_str(), Config()), c.accepted) << c.api << " / " << c.sys;
        EXPECT_EQ(log.MessagesOf(Config().logMasks.dllApi), c.messages) << c.api << " / " << c.sys;
    }
}

// Instance numbers are asserted on the VKR210 only.
TEST_F(DllApiTest, LoadsTheLibraryOfTheDriverFolderAndBindsEveryEntry)
{
    // Through the link, the library reads the ini beside the link: instance 3
    // writes its own log.
    const DriverFolderTree folder;
    folder.Write("input/devpipe_api.ini", ClientIni("SingleDeviceInstance=3\r\n"));
    DllApi api(folder.DriverFolder(), kVkr210Board);
    ASSERT_TRUE(api.Load());
    EXPECT_TRUE(std::filesystem::is_regular_file(environment_.WorkFolder() / "output" / "log3.txt"));
    EXPECT_TRUE(api.IsComplete());
    std::int32_t count = 0;
    // Calling through the table shows that the entry is bound to a working function and is not
    // merely non-null.
    EXPECT_EQ(api.devpipe_get_device_count(&count), 0u);
    EXPECT_TRUE(api.Unload());
    EXPECT_FALSE(api.IsLoaded());
    EXPECT_FALSE(api.IsComplete());
    // Unload also clears the function pointers, so none is left pointing into a library that is
    // gone.
    EXPECT_EQ(api.mdevpipe_open, nullptr);
}

// The driver folder of a failure case, and the message it gives.
struct LoadFailure
{
    const char* name;
    // Prepares the driver folder and returns the text handed to DllApi; message then builds the
    // expected line from that same text. Plain function pointers suffice because the lambdas
    // capture nothing.
    std::string (*folder)(const DriverFolderTree& fixture);
    std::string (*message)(const std::string& folder);
};

std::string LibraryText(const std::string& folder) { return folder + "/input/libdevpipe_api.so"; }

// A folder text of `length` characters that does not exist.
std::string FolderOfLength(std::size_t length) { return "/" + std::string(length - 1, 'a'); }

// The old entry must go first, because create_symlink fails on an existing name. Removing a
// symbolic link deletes the link and not the library it points to.
std::string WithLibrary(const DriverFolderTree& fixture, const std::string& library)
{
    std::filesystem::remove(ClientLibraryPath(fixture));
    std::filesystem::create_symlink(library, ClientLibraryPath(fixture));
    return fixture.DriverFolder();
}

// The 24 is the length of "/input/libdevpipe_api.so", which is appended to the folder. A folder of
// 235 characters gives a path of 259, which fits and is then simply not found; 236 gives 260 and
// is refused before any search. The later rows get one step further each: no file, no version
// function, then missing other functions.
const LoadFailure kLoadFailures[] = {
    {"NoFolder", [](const DriverFolderTree&) { return std::string(); },
     [](const std::string&) { return std::string("Couldn't get the OpenNI shared library module's directory"); }},
    {"PathOf259Characters", [](const DriverFolderTree&) { return FolderOfLength(259 - 24); },
     [](const std::string& folder) { return "Couldn't find shared library module's path: " + LibraryText(folder); }},
    {"PathOf260Characters", [](const DriverFolderTree&) { return FolderOfLength(260 - 24); },
     [](const std::string&) {
         return std::string("Couldn't append macro file path: the path does not fit in 259 characters");
     }},
    {"FolderOf260Characters", [](const DriverFolderTree&) { return FolderOfLength(260) + "/"; },
     [](const std::string&) {
         return std::string("Couldn't append macro file path: the path does not fit in 259 characters");
     }},
    {"NoLibrary",
     [](const DriverFolderTree& fixture) {
         std::filesystem::remove(ClientLibraryPath(fixture));
         return fixture.DriverFolder();
     },
     [](const std::string& folder) { return "Couldn't find shared library module's path: " + LibraryText(folder); }},
    {"NoVersionEntry", [](const DriverFolderTree& fixture) { return WithLibrary(fixture, LibraryWithoutEntries()); },
     [](const std::string& folder) {
         return "Couldn't get version function addr from shared library module's path: " + LibraryText(folder);
     }},
    {"OnlyTheVersionEntry", [](const DriverFolderTree& fixture) { return WithLibrary(fixture, VersionOnlyLibrary()); },
     [](const std::string& folder) {
         return "Couldn't get function addr from shared library module's path: " + LibraryText(folder);
     }},
};

class LoadFailureTest : public DllApiTest, public ::testing::WithParamInterface<LoadFailure>
{
};

TEST_P(LoadFailureTest, NamesTheFailedStepAndLeavesNothingLoaded)
{
    const DriverFolderTree fixture;
    const std::string folder = GetParam().folder(fixture);
    {
        oniutil::testing::CaptureLogWriter log;
        DllApi api(folder, kVkr210Board);
        EXPECT_FALSE(api.Load());
        EXPECT_FALSE(api.IsLoaded());
        EXPECT_FALSE(api.IsComplete());
        EXPECT_EQ(log.MessagesOf(kDllApiMask), Lines{GetParam().message(folder)});
    }
    // RTLD_NOLOAD returns a handle only for a library already in the process. Null therefore
    // proves that a failed Load closed what it had opened.
    for (const std::string& module : {VersionOnlyLibrary(), LibraryWithoutEntries()}) {
        EXPECT_EQ(::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << module;
    }
    oniutil::testing::CaptureLogWriter log;
    // Create goes through the same steps, adds one line of its own, and leaves no process-wide
    // table behind.
    EXPECT_FALSE(DllApi::Create(folder, kVkr210Board));
    EXPECT_EQ(DllApi::Get(), nullptr);
    EXPECT_EQ(log.MessagesOf(kDllApiMask), (Lines{GetParam().message(folder), "Failed to load USB library."}));
}

INSTANTIATE_TEST_SUITE_P(Steps, LoadFailureTest, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& info) { return info.param.name; });

TEST_P(DllApiBoards, OneTableServesTheProcessUntilItIsDestroyed)
{
    const DriverFolderTree folder(SourceOf(Config()), DriverFolderTree::Library::Copy);
    folder.ShareClientInstances();
    // Holds only if earlier tests in this process left no table, which is why this test ends by
    // destroying its own.
    EXPECT_EQ(DllApi::Get(), nullptr);
    ASSERT_TRUE(DllApi::Create(folder.DriverFolder(), Config()));
    DllApi* table = DllApi::Get();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsComplete());
    // While a table exists, a further Create succeeds without replacing it: the pointer stays the
    // same, so callers that already hold it are not cut off.
    EXPECT_TRUE(DllApi::Create("", Config()));
    EXPECT_EQ(DllApi::Get(), table);
    EXPECT_TRUE(DllApi::Destroy());
    EXPECT_EQ(DllApi::Get(), nullptr);
    // Destroying when there is no table counts as success, so cleanup may run twice.
    EXPECT_TRUE(DllApi::Destroy());
}

}  // namespace
}  // namespace vkr_test
