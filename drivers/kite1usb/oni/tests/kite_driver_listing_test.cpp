// The driver object alone, with driver services that record OpenNI2's log
// and error log: what listing and a failed open report.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "kite1usb_testing/PluggedKite.h"

#include "KiteDriver.h"
#include "oniutil_testing/fake_driver_services.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;

sim::kite_board_options OfKind(std::uint8_t kind)
{
    sim::kite_board_options options;
    options.kind = kind;
    return options;
}

// The cookie is the vector handed to initialize, so the URIs are collected in the order the driver
// reports them.
void RecordConnected(const OniDeviceInfo* info, void* cookie)
{
    static_cast<std::vector<std::string>*>(cookie)->push_back(info->uri);
}

TEST(KiteDriverListing, BoardsLeftOutAreLoggedAndInTheErrorLog)
{
    // Three outcomes in one listing: kind 4 has a name but is left out, 0xFF has no name and is
    // reported by its number, and kind 3 is the one connected.
    const kite_testing::PluggedKite mini(OfKind(4));
    const kite_testing::PluggedKite unknown(OfKind(0xFF));
    const kite_testing::PluggedKite kite2(OfKind(3));
    oniutil::testing::FakeDriverServices services;
    KiteDriver driver(services.Raw());
    std::vector<std::string> connected;
    ASSERT_EQ(driver.initialize(&RecordConnected, nullptr, nullptr, &connected), ONI_STATUS_OK);

    EXPECT_THAT(connected, ElementsAre(kite2.path));
    // The adjacent literals form one string: the recorded entries follow each other without a
    // separator, in the order the boards were plugged.
    EXPECT_EQ(services.ErrorLog(),
              "KiteDriver: KITE-mini is not suuported device"
              "KiteDriver: Failed to get board type name: BoardType=[0xFF]");
    const auto calls = services.LogCalls();
    // The severities differ: 1 for the named kind that is left out, 3 for the kind without a name.
    EXPECT_THAT(calls, Contains(AllOf(Field(&oniutil::testing::CapturedEntry::severity, 1),
                                      Field(&oniutil::testing::CapturedEntry::mask, "KiteDriver"),
                                      Field(&oniutil::testing::CapturedEntry::message,
                                            "KITE-mini is not suuported device"))));
    EXPECT_THAT(calls, Contains(AllOf(Field(&oniutil::testing::CapturedEntry::severity, 3),
                                      Field(&oniutil::testing::CapturedEntry::message,
                                            "Failed to get board type name: BoardType=[0xFF]"))));

    EXPECT_EQ(driver.deviceOpen(mini.path.c_str(), nullptr), nullptr);
    // Matched at the end because the log still holds the two entries from the listing.
    EXPECT_THAT(services.ErrorLog(), ::testing::EndsWith("KiteDriver: Looking for '" + mini.path + "'"));
    driver.shutdown();
}

}  // namespace
