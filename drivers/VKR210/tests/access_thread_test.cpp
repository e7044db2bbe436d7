// The device mutex: channel addresses formed, HiAddress settings reloaded
// and the input panel used from several threads at once, as OpenNI2
// property calls, icf loads and the stream's start do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "access_rig.h"
#include "panel/CDialogInput.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

using RegisterAccessThreads = OnEachBoard;

// Both boards run the test and must form the same address.
INSTANTIATE_TEST_SUITE_P(Boards, RegisterAccessThreads, ::testing::ValuesIn(kBoards), BoardName);

// Three threads share one RegisterAccess, and the test adds no locking of its own. Settings read
// halfway through a reload would show as a refusal or as an address other than 0x23001234. The
// lower half of that value is the record's apbAddr 0x1234, and the upper half 0x2300 is what is
// added for channel 4.
TEST_P(RegisterAccessThreads, every_address_comes_from_one_whole_set_of_settings)
{
    AccessRig rig({}, Config());
    RegisterAccess& access = rig.Access();
    constexpr int kRounds = 100;
    // Counted on the worker and checked after the joins, so a failure tells how many of the 100
    // rounds went wrong.
    std::atomic<int> wrongAddresses{0};
    std::atomic<int> refusals{0};

    std::thread addresses([&] {
        RegisterReadParam record{};
        record.apbAddr = 0x1234;
        record.channel = 4;
        for (int i = 0; i < kRounds; ++i) {
            std::uint32_t address = 0;
            if (access.FormChannelAddress(record, &address) != 0) {
                ++refusals;
            } else if (address != 0x23001234) {
                ++wrongAddresses;
            }
        }
    });
    std::thread resets([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Resetting in every round keeps the settings changing under the address thread.
            access.ResetForIcfLoad();
            access.GetSensorEnableMask();
        }
    });
    std::thread panel([&] {
        CDialogInput& input = *access.GetDialogInput();
        for (int i = 0; i < kRounds; ++i) {
            input.SetIntVariable("record_count", i);
            // Cycles through channels 0 to 3. The panel's results are ignored, as this thread is
            // only here to contend.
            input.SetChannel(static_cast<std::uint32_t>(i % 4));
            int value = 0;
            input.GetIntVariable("record_count", &value);
            input.HasExposureProfile(0, 0, 1);
        }
    });
    // The lambdas refer to locals and to the rig, so the threads must end before those go out of
    // scope.
    addresses.join();
    resets.join();
    panel.join();
    EXPECT_EQ(wrongAddresses.load(), 0);
    EXPECT_EQ(refusals.load(), 0);
}

}  // namespace
}  // namespace vkr_test
