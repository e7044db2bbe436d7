// The commands where the six-channel VKR610 differs from the VKR210: its
// channels 4 and 5, its board slave 30 and its wider focus mask, through the
// whole stack on a simulated VKR610.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_rig.h"
#include "panel/CDialogInput.h"
#include "source_paths.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so registers, journal and panel state do
// not carry over from one test to the next. Within a test the one rig is shared by all cases.
class SixChannelCommands : public ::testing::Test
{
protected:
    CommandRig rig{{}, kVkr610Board};
};

// Mask 0x30 is bits 4 and 5. The send saves both sensor slaves and the selection, points both
// channels at the same slave, writes once through the shared window and then puts the saved values
// back.
TEST_F(SixChannelCommands, multi_send_to_channels_4_and_5_goes_through_the_board_slave)
{
    // What the board holds before the send: all six sensors present, the
    // two channels' sensor slaves and the channel selection.
    rig.rig.Board().set_register_value(0x40004, 0x3F, 1);
    // The two slaves start with different values, so restoring one into the other's register would
    // show.
    rig.rig.Board().set_register_value(0x40148, 0x15, 1);
    rig.rig.Board().set_register_value(0x40158, 0x16, 1);
    rig.rig.Board().set_register_value(0x40010, 0x07, 1);
    // Drops the setup from the journal, which is compared as a whole below.
    rig.ClearJournal();
    const std::string file = std::string(TRANSLATOR_FIXTURES) + "/readback.def";
    ASSERT_TRUE(rig.Run("system.def_multi_send(\"" + file + "\", 0x30, 0x36)"))
        << ::testing::PrintToString(rig.rig.Messages());
    // The slave 0x36 is stored shifted right by one, as 0x1b. The selection 07 is restored before
    // the two slaves.
    const Lines expected = {
        "read 1e 00040148 1",  "write 1e 00040148 1b", "read 1e 00040158 1",  "write 1e 00040158 1b",
        "read 1e 00040010 1",  "write 1e 00040010 30", "write 1e 28000100 34 12", "write 1e 28000103 05",
        "write 1e 00040010 07", "write 1e 00040148 15", "write 1e 00040158 16",
    };
    EXPECT_EQ(rig.Journal(), expected);
}

// Channel 4 uses register 0x40620 and channel 5 the one four above it. The slave 0x6C is written
// as 0x36, and the last write is the channel number plus one: 05 for channel 4, 06 for channel 5.
TEST_F(SixChannelCommands, direct_bursts_on_channels_4_and_5_and_no_channel_beyond)
{
    struct Case
    {
        int channel;
        Lines expected;  // the board's writes before the engine runs
    };
    // The order matters: the case for channel 6 expects the channel 5 that the case before it left
    // current.
    const Case cases[] = {
        {4, {"write 1e 00040620 36", "write 1e 00040600 00", "write 1e 00040602 01", "write 1e 00040601 05"}},
        {5, {"write 1e 00040624 36", "write 1e 00040600 00", "write 1e 00040602 01", "write 1e 00040601 06"}},
        // The board has no channel 6: channel 5 stays current.
        {6, {"write 1e 00040624 36", "write 1e 00040600 00", "write 1e 00040602 01", "write 1e 00040601 06"}},
    };
    for (const Case& c : cases) {
        rig.ClearJournal();
        EXPECT_TRUE(rig.Run("system.set_ch(" + std::to_string(c.channel) + ")\nd[0] = 1\ndirect.i2c(0x6C, 0, 1, d)\n"))
            << c.channel;
        Lines writes;
        for (const std::string& line : rig.Journal()) {
            // Keeps the writes alone; reads in the journal are not part of the comparison.
            if (line.rfind("write", 0) == 0) writes.push_back(line);
        }
        EXPECT_EQ(writes, c.expected) << c.channel;
    }
    EXPECT_TRUE(rig.rig.Logged("Invalid range channel: ch=6"));
}

// A profile must be loaded for exactly the channels whose bits are set. Mask 0x40 lies beyond the
// six channels and loads nothing, yet the command succeeds and the address mode is still 6.
TEST_F(SixChannelCommands, exposure_profiles_load_per_channel_bit_in_address_mode_6)
{
    const std::string gain = Fixture("sensor_gain.ini");
    struct Case
    {
        int mask;
        std::vector<std::uint32_t> loaded;
    };
    const Case cases[] = {{0x30, {4, 5}}, {0x3F, {0, 1, 2, 3, 4, 5}}, {0x40, {}}, {0, {}}};
    for (const Case& c : cases) {
        // Removes the profiles of the previous case, which would otherwise count as loaded by this
        // one.
        rig.Panel().ClearAll();
        EXPECT_TRUE(rig.Run("exposure.load_info(0, 1, \"gain03\", \"" + gain + "\", " + std::to_string(c.mask) + ")"))
            << c.mask;
        for (std::uint32_t channel = 0; channel < kVkr610Board.channelCount; ++channel) {
            const bool expected = std::find(c.loaded.begin(), c.loaded.end(), channel) != c.loaded.end();
            EXPECT_EQ(rig.Panel().HasExposureProfile(0, 0, channel), expected) << c.mask << " " << channel;
        }
        EXPECT_EQ(rig.Panel().GetAddressMode(), 6u) << c.mask;
    }
}

// The macro is assigned by channel mask, 0x20 or 1 << 5, while the move and the position query
// take the channel number 5. The assignment has to come before the move.
TEST_F(SixChannelCommands, a_focus_macro_moves_the_lens_of_channel_5)
{
    const std::string clamp = Fixture("focus_clamp.ism");
    ASSERT_TRUE(rig.Run("focus.assign_macro(\"" + clamp + "\", 0x20)"));
    CString error;
    ASSERT_TRUE(rig.Panel().RunFocusControl(CDialogInput::kFocusButtonMove, 500, 5, error)) << error.GetString();
    std::uint32_t position = 0;
    EXPECT_TRUE(rig.Panel().GetCurrentFocusPosition(5, &position));
    EXPECT_EQ(position, 500u);
}

}  // namespace
}  // namespace vkr_test
