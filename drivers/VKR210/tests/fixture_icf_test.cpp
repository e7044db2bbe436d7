// The icf files of the fixture tree, loaded from a rig's copy of the tree as
// a device loads an icf: the file names they give resolve in their folder.
#include <gtest/gtest.h>

#include "RegisterTranslator/RegisterTranslator.h"
#include "command_rig.h"
#include "tq/scoped_working_directory.h"

namespace vkr_test {
namespace {

TEST(FixtureIcf, the_several_channel_icf_reaches_channels_0_and_2_through_their_window)
{
    CommandRig rig;
    // Each channel's sensor slave register and the channel selection, as
    // the board holds them before the send.
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        rig.rig.Board().set_register_value(0x40700 + 4 * channel, 0x11 + channel, 1);
    }
    rig.rig.Board().set_register_value(0x40010, 0x07, 1);
    const auto folder = rig.rig.Tree().Root() / "lib" / "icfs" / "VKR210";
    {
        const tq::testing::scoped_working_directory working(folder);
        ASSERT_TRUE(rig.rig.Access().RunMacro((folder / "channels.icf").string(), false, true));
    }
    // The information in the several-channel slot, in that window.
    reg::IRegisterItem* item = rig.Translator().FindItem(reg::kInformationTable, 0x28003009, 0, 4);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetName(true), "GAIN_A");
    // The definitions sent through the several-channel window between
    // setting and restoring the channel registers, then the byte-wide write
    // on channel 0.
    const std::vector<std::string> expected = {
        "read 10 00040700 1",   "write 10 00040700 1b", "read 10 00040708 1",   "write 10 00040708 1b",
        "read 10 00040010 1",   "write 10 00040010 05", "write 10 28003020 10", "write 10 28003021 02",
        "write 10 00040010 07", "write 10 00040700 11", "write 10 00040708 13", "write 10 21001055 00"};
    EXPECT_EQ(rig.Journal(), expected);
}

}  // namespace
}  // namespace vkr_test
