// The VKR610 driver object with boards coming and going on the simulated
// bus: what it reports, which board a URI opens, and its shutdown.

#include <gmock/gmock.h>

#include "binding/DllApi.h"
#include "device/VkrDevice.h"
#include "driver_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr610_test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::Not;

sim::vkr_board_options Firmware(std::uint32_t version)
{
    sim::vkr_board_options options;
    options.firmware_version = version;
    return options;
}

TEST(Vkr610Driver, boards_present_at_start_and_plugged_later_are_reported_once_each)
{
    DriverRig rig;
    const std::string early = rig.Plug();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    EXPECT_EQ(rig.Reported().ConnectedCount(early), 1);
    const std::string late = rig.Plug();
    ASSERT_TRUE(rig.Reported().WaitConnected(late));
    rig.Unplug(late);
    ASSERT_TRUE(rig.Reported().WaitDisconnected(late));
    EXPECT_EQ(rig.Reported().ConnectedCount(early), 1);
}

TEST(Vkr610Driver, a_uri_opened_twice_is_one_device_and_one_close_ends_it)
{
    DriverRig rig;
    const std::string uri = rig.Plug();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    auto* first = rig.Driver().deviceOpen(uri.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.Driver().deviceOpen(uri.c_str(), nullptr), first);
    rig.Driver().deviceClose(first);
    // Closing what is no longer open changes nothing.
    rig.Driver().deviceClose(first);
    auto* again = rig.Driver().deviceOpen(uri.c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    rig.Driver().deviceClose(again);
}

TEST(Vkr610Driver, a_removed_board_cannot_be_opened_also_while_its_device_is_open)
{
    DriverRig rig;
    const std::string uri = rig.Plug(Firmware(0x06100001));
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    auto* device = rig.Driver().deviceOpen(uri.c_str(), nullptr);
    ASSERT_NE(device, nullptr);
    rig.Unplug(uri);
    ASSERT_TRUE(rig.Reported().WaitDisconnected(uri));
    EXPECT_EQ(rig.Driver().deviceOpen(uri.c_str(), nullptr), nullptr);
    EXPECT_THAT(rig.Messages("Vkr610Driver"), Contains("Looking for '" + uri + "'"));
    // The open device keeps its own description.
    EXPECT_STREQ(static_cast<VkrDevice*>(device)->GetDeviceInfo().uri, uri.c_str());
    rig.Driver().deviceClose(device);
}

TEST(Vkr610Driver, each_uri_opens_the_board_of_its_path_in_either_arrival_order)
{
    for (const bool lateSecond : {false, true}) {
        SCOPED_TRACE(lateSecond ? "second board plugged after start" : "both present at start");
        DriverRig rig;
        const std::string first = rig.Plug(Firmware(0x01010101));
        std::string second;
        if (!lateSecond) second = rig.Plug(Firmware(0x02020202));
        ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
        if (lateSecond) {
            second = rig.Plug(Firmware(0x02020202));
            ASSERT_TRUE(rig.Reported().WaitConnected(second));
        }
        // Opened in the order opposite to their arrival.
        auto* b = rig.Driver().deviceOpen(second.c_str(), nullptr);
        auto* a = rig.Driver().deviceOpen(first.c_str(), nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(DriverRig::HardwareVersion(a), 0x01010101u);
        EXPECT_EQ(DriverRig::HardwareVersion(b), 0x02020202u);
        EXPECT_THAT(rig.Messages("Vkr610Device"), Each(Not(::testing::HasSubstr("Couldn't Get VKR device path"))));
    }
}

// The driver still lists a board that the client library no longer has (it
// left while OpenNI2 opened it): the open fails instead of opening another
// board under its URI, and OpenNI2's error log gets one line, not one per index.
TEST(Vkr610Driver, a_listed_board_the_client_library_no_longer_has_is_not_opened)
{
    DriverRig rig;
    rig.Plug(Firmware(0x00000610));
    const std::string leaving = rig.Plug(Firmware(0x00000611));
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    rig.Unplug(leaving);
    ASSERT_TRUE(rig.Reported().WaitDisconnected(leaving));
    const OniDeviceInfo stale = MakeDeviceInfo(MakeDeviceTableRow(kVkr610Board), leaving.c_str());
    VkrDriver::OnBoardConnected(stale, &rig.Driver());
    EXPECT_EQ(rig.Driver().deviceOpen(leaving.c_str(), nullptr), nullptr);
    EXPECT_THAT(rig.Messages("Vkr610Driver"), Contains("Looking for '" + leaving + "'"));
    EXPECT_THAT(rig.ErrorLog(), ::testing::HasSubstr("Vkr610Driver: Looking for '" + leaving + "'\n"));
    EXPECT_THAT(rig.ErrorLog(), Not(::testing::HasSubstr("Couldn't Get VKR device path")));
}

// The board's HiAddress macro enables channels 4 and 5 and the flexible
// channel: their pair becomes a valid mask as well.
TEST(Vkr610Driver, the_hiaddress_macro_with_a_flexible_channel_adds_the_pair_of_channels)
{
    DriverRig rig;
    rig.Tree().UseHiAddress("channels_4_5_flexible.ism");
    const std::string uri = rig.Plug();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    auto* device = rig.Driver().deviceOpen(uri.c_str(), nullptr);
    ASSERT_NE(device, nullptr);
    ValidIndexList list{};
    list.indexType = 1;
    int size = sizeof(list);
    ASSERT_EQ(device->getProperty(DEVICE_PROPERTY_VALID_INDEX_LIST, &list, &size), ONI_STATUS_OK);
    EXPECT_EQ(std::vector<int>(list.index, list.index + list.count), (std::vector<int>{0, 16, 32, 48}));
}

TEST(Vkr610Driver, shutdown_closes_open_devices_and_unloads_the_client_library)
{
    DriverRig rig;
    const std::string one = rig.Plug();
    const std::string two = rig.Plug();
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    ASSERT_NE(rig.Driver().deviceOpen(one.c_str(), nullptr), nullptr);
    ASSERT_NE(rig.Driver().deviceOpen(two.c_str(), nullptr), nullptr);
    rig.Driver().shutdown();
    EXPECT_EQ(DllApi::Get(), nullptr);
    // Nothing reaches the driver after its shutdown; it starts again afresh.
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    EXPECT_EQ(rig.Reported().ConnectedCount(one), 2);
}

TEST(Vkr610Driver, starting_without_a_board_binds_no_client_library)
{
    DriverRig rig;
    ASSERT_EQ(rig.Initialize(), ONI_STATUS_OK);
    EXPECT_EQ(DllApi::Get(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(rig.Tree().Root() / "output"));
    const std::string uri = rig.Plug();
    ASSERT_TRUE(rig.Reported().WaitConnected(uri));
    EXPECT_EQ(DllApi::Get(), nullptr);
    ASSERT_NE(rig.Driver().deviceOpen(uri.c_str(), nullptr), nullptr);
    EXPECT_NE(DllApi::Get(), nullptr);
}

}  // namespace
}  // namespace vkr610_test
