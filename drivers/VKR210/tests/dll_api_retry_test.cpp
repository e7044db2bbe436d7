// One client-library instance per process: when the instance the ini names
// is held elsewhere, the binding tries the next numbers and keeps the one
// that loads in the ini (when it cannot write the ini, it hands the number
// to its own library only); any other refusal is final and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>

#include "binding/DllApi.h"
#include "config/Vkr210Board.h"
#include "client_library_fixtures.h"
#include "oniutil_testing/capture_log_writer.h"
#include "test_environment.h"
#include "tq/file_size_limit.h"
#include "tq/win32/profile.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

// What stands in the working folder where the library writes its log.
enum class LogPlace
{
    Free,
    OutputIsAFile,          // no instance can write its log
    OutputIsADanglingLink,  // no instance can make its log folder
    Log1IsAFolder,          // instance 1 cannot write its log
};

struct RetryCase
{
    const char* name;
    std::vector<int> held;  // the instances other processes hold, the ini's first
    const char* clientIni;  // "" : none
    std::optional<int> loadedInstance;  // the instance the library loads as (none: it does not load)
    std::optional<int> instanceAfter;   // SingleDeviceInstance afterwards (none: no ini)
    LogPlace log = LogPlace::Free;
    std::optional<int> heldAsNamed;  // the first held instance as the ini names it, when not held[0]
    bool iniUnwritable = false;      // a full disk stands where the ini is saved
};

const RetryCase kRetryCases[] = {
    {"RetryFrom126WritesZero", {126}, "SingleDeviceInstance=126\r\nRetryLoadDllCount=3\r\n", 0, 0},
    {"HeldInstanceZeroLoadsOne", {0}, "DeviceCount=4\r\nSingleDeviceInstance=0\r\nRetryLoadDllCount=1\r\n", 1, 1},
    {"NoIniMakesTheFirstFailureFinal", {0}, "", std::nullopt, std::nullopt},
    {"NoRetryCount", {0}, "SingleDeviceInstance=0\r\n", std::nullopt, 0},
    {"RetryCountZero", {0}, "SingleDeviceInstance=0\r\nRetryLoadDllCount=0\r\n", std::nullopt, 0},
    {"NoInstanceToCountFrom", {0}, "RetryLoadDllCount=2\r\n", std::nullopt, std::nullopt},
    // The library takes -3 as 0; the retry counts on from the ini's number.
    {"NegativeInstanceWraps", {0}, "SingleDeviceInstance=-3\r\nRetryLoadDllCount=1\r\n", 125, 125, LogPlace::Free,
     -3},
    // A log that cannot be written is no held instance: no number is tried
    // and the ini keeps its number.
    {"UnwritableLogIsNotRetried", {}, "SingleDeviceInstance=5\r\nRetryLoadDllCount=126\r\n", std::nullopt, 5,
     LogPlace::OutputIsAFile},
    {"DanglingLogLinkIsNotRetried", {}, "SingleDeviceInstance=5\r\nRetryLoadDllCount=126\r\n", std::nullopt, 5,
     LogPlace::OutputIsADanglingLink},
    {"RetryEndsAtAnUnwritableLog", {0}, "SingleDeviceInstance=0\r\nRetryLoadDllCount=126\r\n", std::nullopt, 1,
     LogPlace::Log1IsAFolder},
    // An ini the process cannot write keeps its number; the numbers tried
    // are counted in the process and reach its library alone.
    {"UnwritableIniKeepsItsNumber", {0}, "SingleDeviceInstance=0\r\nRetryLoadDllCount=126\r\n", 1, 0, LogPlace::Free,
     std::nullopt, true},
    {"UnwritableIniCountsPastEveryHeldInstance", {0, 1}, "SingleDeviceInstance=0\r\nRetryLoadDllCount=126\r\n", 2, 0,
     LogPlace::Free, std::nullopt, true},
};

// Why the library refused, as the loader passes it on.
std::string Refusal(const RetryCase& c, const std::filesystem::path& work)
{
    switch (c.log) {
        case LogPlace::OutputIsAFile:
            return "the log folder " + (work / "output").string() + " exists but is not a folder";
        case LogPlace::OutputIsADanglingLink:
            return "the log folder " + (work / "output").string() + " is a symbolic link to " +
                   (work / "gone").string() + ", which does not exist";
        case LogPlace::Log1IsAFolder:
            return "the log file " + (work / "output/log1.txt").string() + " is not a regular file";
        case LogPlace::Free:
            break;
    }
    return "another process holds instance " + std::to_string(c.held.back());
}

class RetryTest : public ::testing::TestWithParam<RetryCase>
{
protected:
    TestEnvironment environment_;
};

TEST_P(RetryTest, TriesFurtherInstancesAsTheIniAllows)
{
    const RetryCase& c = GetParam();
    const std::string ini = *c.clientIni == '\0' ? std::string() : ClientIni(c.clientIni);
    const DriverFolderTree folder(Vkr210Source(), DriverFolderTree::Library::Copy);
    if (ini.empty()) {
        folder.Remove("input/devpipe_api.ini");
    } else {
        folder.Write("input/devpipe_api.ini", ini);
    }
    std::list<InstanceHolder> holders;
    for (int instance : c.held) {
        ASSERT_TRUE(holders.emplace_back(instance).Holding())
            << "instance " << instance << " is held by another process; run again";
    }
    const std::filesystem::path work = environment_.WorkFolder();
    if (c.log == LogPlace::OutputIsAFile) std::ofstream("output") << "a plain file";
    if (c.log == LogPlace::OutputIsADanglingLink) std::filesystem::create_symlink(work / "gone", "output");
    if (c.log == LogPlace::Log1IsAFolder) std::filesystem::create_directories("output/log1.txt");

    oniutil::testing::CaptureLogWriter log;
    DllApi api(folder.DriverFolder(), kVkr210Board);
    {
        std::optional<tq::testing::file_size_limit> fullDisk;
        if (c.iniUnwritable) fullDisk.emplace(8);
        EXPECT_EQ(api.Load(), c.loadedInstance.has_value());
    }
    EXPECT_EQ(api.IsComplete(), c.loadedInstance.has_value());
    // Each held instance tried is named; then the retry's success or the failure.
    Lines expected;
    for (int instance : c.held) {
        const int named = expected.empty() ? c.heldAsNamed.value_or(instance) : instance;
        expected.push_back("Client library instance " + std::to_string(named) + " is held by another process");
    }
    const std::string library = folder.DriverFolder() + "/input/libdevpipe_api.so";
    if (c.loadedInstance) {
        expected.push_back("Retry success to load shared library by device ID [" + std::to_string(*c.loadedInstance) +
                           "]");
        // The library runs as that instance: it logs into that instance's file.
        const std::string logFile = *c.loadedInstance == 0 ? "log.txt" : "log" + std::to_string(*c.loadedInstance) + ".txt";
        EXPECT_TRUE(std::filesystem::is_regular_file(work / "output" / logFile)) << logFile;
    } else {
        expected.push_back("Couldn't load shared library: " + library + " (module refused to attach: " + library +
                           ": " + Refusal(c, work) + ")");
    }
    if (c.iniUnwritable) {
        expected.push_back("Client library instance " + std::to_string(*c.loadedInstance) +
                           " is not kept for the next start: " + folder.DriverFolder() +
                           "/input/devpipe_api.ini cannot be written");
    }
    EXPECT_EQ(log.MessagesOf("TarnVkr210DllApi"), expected);
    if (c.instanceAfter && !c.iniUnwritable) {
        EXPECT_EQ(tq::win32::profile_int("VKR210", "SingleDeviceInstance", -1000,
                                         (std::filesystem::path(folder.DriverFolder()) / "input" / "devpipe_api.ini").string()),
                  *c.instanceAfter);
    } else {
        EXPECT_EQ(folder.Read("input/devpipe_api.ini"), ini);  // as it was, byte for byte
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, RetryTest, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return info.param.name; });

// With the ini as shipped, a second process of the same user binds the
// library while another process holds instance 0.
TEST(ShippedClientIni, lets_a_second_process_take_the_next_instance)
{
    TestEnvironment environment;
    const DriverFolderTree folder(Vkr210Source(), DriverFolderTree::Library::Copy);
    InstanceHolder holder(0);
    ASSERT_TRUE(holder.Holding()) << "instance 0 is held by another process; run again";
    oniutil::testing::CaptureLogWriter log;
    DllApi api(folder.DriverFolder(), kVkr210Board);
    EXPECT_TRUE(api.Load());
    EXPECT_EQ(log.MessagesOf("TarnVkr210DllApi"),
              (Lines{"Client library instance 0 is held by another process",
                     "Retry success to load shared library by device ID [1]"}));
}

}  // namespace
}  // namespace vkr_test
