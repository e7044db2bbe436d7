// The VKR610 plug-in through the real OpenNI2: its boards listed, reported
// as they come and go, opened by URI, and nothing loaded while no board is
// opened.

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "oni_fixture.h"
#include "sim/make_module.h"
#include "source_paths.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace vkr610_test {
namespace {

using ::testing::HasSubstr;
using oniutil_testing::DeviceList;
using oniutil_testing::StartOpenNI;

class Vkr610Oni : public vkr::testing::oni_fixture
{
protected:
    Vkr610Oni()
    {
        const auto& mpsoc = devpipe_test::driver_builds()[1];
        use_board(*mpsoc.board, mpsoc.guid);
    }

    void TearDown() override
    {
        if (callbacks_ != nullptr) oniUnregisterDeviceCallbacks(callbacks_);
        oni_fixture::TearDown();
    }

    void Listen()
    {
        static OniDeviceCallbacks callbacks{&Connected, &Disconnected, nullptr};
        ASSERT_EQ(oniRegisterDeviceCallbacks(&callbacks, this, &callbacks_), ONI_STATUS_OK);
    }

    static void Connected(const OniDeviceInfo* info, void* self) { static_cast<Vkr610Oni*>(self)->Note(info, true); }
    static void Disconnected(const OniDeviceInfo* info, void* self)
    {
        static_cast<Vkr610Oni*>(self)->Note(info, false);
    }

    void Note(const OniDeviceInfo* info, bool connected)
    {
        std::lock_guard lock(lock_);
        (connected ? connected_ : disconnected_).push_back(info->uri);
        changed_.notify_all();
    }

    void replugged(const std::string& uri) override
    {
        EXPECT_TRUE(WaitFor(disconnected_, uri));
        EXPECT_TRUE(WaitFor(connected_, uri));
    }

    // Whether OpenNI2 reported `uri` in `seen` at least `times` times.
    bool WaitFor(const std::vector<std::string>& seen, const std::string& uri, std::ptrdiff_t times = 1)
    {
        std::unique_lock lock(lock_);
        return tq::clock::wait_for(changed_, lock, std::chrono::seconds(60),
                                   [&] { return std::ranges::count(seen, uri) >= times; });
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> connected_;
    std::vector<std::string> disconnected_;
    OniCallbackHandle callbacks_ = nullptr;
};

sim::vkr_board_options Firmware(std::uint32_t version)
{
    sim::vkr_board_options options;
    options.firmware_version = version;
    return options;
}

bool ClientLibraryLoaded()
{
    void* handle = dlopen(TQ_CLIENT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// First in the file: a client library once used stays in the process.
TEST_F(Vkr610Oni, without_an_opened_board_no_client_library_is_loaded_and_nothing_written)
{
    const tq::testing::temp_folder work{"vkr610 oni work"};
    const tq::testing::scoped_working_directory inWork{work.path()};
    plug();
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    EXPECT_EQ(DeviceList().size(), 1u);
    EXPECT_FALSE(ClientLibraryLoaded());
    EXPECT_FALSE(std::filesystem::exists(work.path() / "output"));
}

TEST_F(Vkr610Oni, boards_are_listed_at_start_and_reported_as_they_come_and_go)
{
    plug();
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    const auto infos = DeviceList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].uri, paths[0]);
    EXPECT_STREQ(infos[0].vendor, "Quil Corporation");
    EXPECT_STREQ(infos[0].name, "VKR610");
    EXPECT_EQ(infos[0].usbVendorId, 0x7E2B);
    EXPECT_EQ(infos[0].usbProductId, 0x0C57);

    ASSERT_NO_FATAL_FAILURE(Listen());
    plug();
    ASSERT_TRUE(WaitFor(connected_, paths[1]));
    EXPECT_EQ(DeviceList().size(), 2u);
    devpipe_test::unplug_and_wait(paths[1], guid());
    ASSERT_TRUE(WaitFor(disconnected_, paths[1]));
    EXPECT_EQ(DeviceList().size(), 1u);
}

TEST_F(Vkr610Oni, an_opened_board_serves_the_vkr610_commands_and_version)
{
    ASSERT_NO_FATAL_FAILURE(open_one());
    OniVersion version{};
    int size = sizeof(version);
    ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
    EXPECT_EQ(std::vector<int>({version.major, version.minor, version.maintenance, version.build}),
              std::vector<int>({2, 3, 2, 0}));
    for (const int served : {REGISTER_READ, REGISTER_WRITE, CMD_USB_LOG_MESSAGE}) {
        EXPECT_TRUE(oniDeviceIsCommandSupported(device, served)) << std::hex << served;
    }
    for (const int unknown : {CMD_FX3_PUT_CHARS, CMD_FX3_GET_CHARS, CMD_BOARD_RESET}) {
        EXPECT_FALSE(oniDeviceIsCommandSupported(device, unknown)) << std::hex << unknown;
    }
    auto& journal = tq::usb::sim_bus::instance().journal();
    const std::size_t before = journal.of_kind(tq::usb::journal_kind::i2c, paths.back()).size();
    std::uint32_t resetKind = 0;
    EXPECT_EQ(oniDeviceInvoke(device, CMD_BOARD_RESET, &resetKind, sizeof(resetKind)), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_THAT(extended_error(), HasSubstr("Unknown command: " + std::to_string(CMD_BOARD_RESET)));
    EXPECT_EQ(journal.of_kind(tq::usb::journal_kind::i2c, paths.back()).size(), before);
    EXPECT_FALSE(boards.back()->last_reset_value());
}

// A carried module sends frames only once an icf has started its mode; an
// application that starts the stream first learns that from the error.
TEST_F(Vkr610Oni, a_stream_started_before_the_module_runs_names_the_icf_to_load)
{
    // The board as made, not the fixture's pattern board: its frames come
    // from the module alone.
    use_board(sim::vkr610_config, guid());
    plug({}, sim::make_module("tq720a"));
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_EQ(oniDeviceOpen(paths.back().c_str(), &device), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_ERROR);
    EXPECT_THAT(extended_error(),
                HasSubstr("Vkr610Device: No frame came from the board to start the stream: load an icf that starts "
                          "the module's mode first (DEVICE_PROPERTY_LOAD_CONFIG_FILE, or vkrmacro --board vkr610 "
                          "--icf <icf>)\n"));
}

TEST_F(Vkr610Oni, valid_channel_masks_of_the_two_upper_sensors)
{
    // No HiAddress macro is shipped: the defaults name no flexible channel.
    EXPECT_EQ(valid_masks_with_sensors(0x30), (std::vector<int>{0, 16, 32}));
}

TEST_F(Vkr610Oni, register_commands_reach_the_board_through_its_own_slave)
{
    ASSERT_NO_FATAL_FAILURE(open_one());
    const std::uint8_t bytes[] = {0x12, 0x34};
    RegisterWriteParam write{30, 0x40A00, bytes, 2, 0};
    ASSERT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &write, sizeof(write)), ONI_STATUS_OK) << extended_error();
    EXPECT_EQ(boards.back()->register_value(0x40A00, 2), 0x3412u);
    RegisterReadParam read{};
    read.slaveAddr = 30;
    read.apbAddr = 0x40A00;
    read.num = 2;
    read.timeout = 1000;
    ASSERT_EQ(oniDeviceInvoke(device, REGISTER_READ, &read, sizeof(read)), ONI_STATUS_OK) << extended_error();
    EXPECT_EQ(std::vector<int>(read.data, read.data + 2), (std::vector<int>{0x12, 0x34}));
}

// The board that goes mid-stream is reported gone, its device closes with
// every frame back, and it is reported again under its URI when it returns.
TEST_F(Vkr610Oni, unplug_mid_stream_is_reported_and_a_replug_streams_again)
{
    ASSERT_NO_FATAL_FAILURE(open_one());
    ASSERT_NO_FATAL_FAILURE(Listen());
    stream_unplug_and_replug("VKR610/VKR610_640x480_GRAY16.icf");
}

TEST_F(Vkr610Oni, a_removed_board_is_looked_for_in_vain)
{
    ASSERT_NO_FATAL_FAILURE(open_one());
    ASSERT_NO_FATAL_FAILURE(Listen());
    const std::string uri = paths.back();
    devpipe_test::unplug_and_wait(uri, guid());
    ASSERT_TRUE(WaitFor(disconnected_, uri));
    OniDeviceHandle again = nullptr;
    EXPECT_NE(oniDeviceOpen(uri.c_str(), &again), ONI_STATUS_OK);
    EXPECT_EQ(again, nullptr);
}

// Boards come and go while the application opens every URI OpenNI2 lists:
// an open gets the board of its URI or fails; it never opens another board
// under the URI, and the process stays up.
TEST_F(Vkr610Oni, listed_boards_open_as_themselves_while_boards_come_and_go)
{
    plug(Firmware(0x06100000));
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_NO_FATAL_FAILURE(Listen());
    // A plug with its record, and an unplug with OpenNI2's report of it, each
    // happen under this lock, and so does each open with its check: the record
    // always names the board at a path (a replugged board may take the same
    // path). Listing stays outside, so opens still meet boards that have left.
    std::mutex firmwareLock;
    std::map<std::string, std::uint32_t> firmware{{paths.back(), 0x06100000}};
    std::atomic<bool> done = false;
    std::thread plugging([&] {
        const auto& mpsoc = devpipe_test::driver_builds()[1];
        std::map<std::string, std::ptrdiff_t> departures;
        for (std::uint32_t round = 1; round <= 6; ++round) {
            auto board = std::make_shared<sim::vkr_board>(*mpsoc.board, Firmware(0x06100000 + round));
            std::string path;
            {
                std::lock_guard lock(firmwareLock);
                path = devpipe_test::plug_and_wait(board, guid());
                firmware[path] = 0x06100000 + round;
            }
            std::lock_guard lock(firmwareLock);
            devpipe_test::unplug_and_wait(path, guid());
            // Every removal reaches OpenNI2 before the next plug, and before
            // the shutdown: an event arriving during oniShutdown hangs OpenNI2.
            EXPECT_TRUE(WaitFor(disconnected_, path, ++departures[path])) << path;
            firmware.erase(path);
        }
        done = true;
    });
    int opened = 0;
    bool last_pass = false;  // one pass after the boards settled: the first board is still there
    while (!last_pass) {
        last_pass = done;
        for (const OniDeviceInfo& info : DeviceList()) {
            std::lock_guard lock(firmwareLock);
            OniDeviceHandle handle = nullptr;
            if (oniDeviceOpen(info.uri, &handle) != ONI_STATUS_OK) continue;
            ++opened;
            std::uint32_t version = 0;
            int size = sizeof(version);
            if (oniDeviceGetProperty(handle, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, &version, &size) == ONI_STATUS_OK) {
                const auto known = firmware.find(info.uri);
                if (known != firmware.end()) {
                    EXPECT_EQ(version, known->second) << info.uri;
                }
            }
            oniDeviceClose(handle);
        }
    }
    plugging.join();
    EXPECT_GT(opened, 0);
}

TEST_F(Vkr610Oni, shutdown_with_an_open_device_closes_it)
{
    ASSERT_NO_FATAL_FAILURE(open_one());
    oniShutdown();
    device = nullptr;
    // The board was closed and the client library unloaded: a new start
    // binds and opens it afresh.
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_EQ(oniDeviceOpen(paths.back().c_str(), &device), ONI_STATUS_OK) << extended_error();
}

}  // namespace
}  // namespace vkr610_test
