// direct.burst_read against a simulated VKR210 or VKR610 through the whole stack: the
// texts it returns and the ends of the address space.
#include <gtest/gtest.h>

#include "macro_run.h"

namespace vkr_test {
namespace {

// Runs direct.burst_read with `arguments` and gives back its text, written
// out by the macro as it is.
std::string BurstReadText(AccessRig& rig, const std::string& arguments)
{
    const std::string out = rig.DriverFolder() + "/burst_read.txt";
    const MacroOutcome outcome = RunMacroText(
        rig, "t = direct.burst_read(" + arguments + ")\nsystem.file_write(0, \"" + out + "\", t)\n");
    EXPECT_TRUE(outcome.succeeded) << arguments << ::testing::PrintToString(outcome.errors);
    return rig.Tree().Read("burst_read.txt");
}

TEST(GarnetBurstReadCommand, texts_as_lines_and_as_a_dump)
{
    AccessRig rig(GarnetBoard());
    rig.Board().set_register(0x0E, std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3});
    rig.Board().set_register(0x1000, std::vector<std::uint8_t>{0x07, 0xF0});
    EXPECT_EQ(BurstReadText(rig, "0x0E, 3, 1"),
              "         : +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F"
              "\r\n00000000 :                                           A1 B2"
              "\r\n000010 : C3"
              "\r\n");
    EXPECT_EQ(BurstReadText(rig, "0x1000, 2"), "001000,07\r\n001001,F0\r\n");
}

using BurstReadCommand = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, BurstReadCommand, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(BurstReadCommand, cobalt_lines_carry_eight_address_digits)
{
    AccessRig rig({}, Config());
    rig.Board().set_register(0x40000, std::vector<std::uint8_t>{0x11});
    EXPECT_EQ(BurstReadText(rig, "0x40000, 1, 0"), "00040000,11\r\n");
}

// Cobalt on both boards; Garnet only where the board can be one.
TEST_P(BurstReadCommand, blocks_must_end_inside_the_address_space)
{
    struct Case
    {
        const char* name;
        sim::vkr_board_options board;
        const char* arguments;
        bool accepted;
    };
    std::vector<Case> cases{
        {"cobalt, the block's last byte", {}, "0x1FFFF, 1", true},
        {"cobalt, one past the block", {}, "0x1FFFF, 2", false},
    };
    if (Config().architecture == VkrArchitectureRule::ReadFromBoard) {
        cases.push_back({"garnet, to the last byte", GarnetBoard(), "0xFFFFF0, 16", true});
        cases.push_back({"garnet, one past", GarnetBoard(), "0xFFFFF0, 17", false});
    }
    for (const Case& c : cases) {
        AccessRig rig(c.board, Config());
        const auto mark = JournalMark();
        const MacroOutcome outcome = RunMacroText(rig, std::string("t = direct.burst_read(") + c.arguments + ")\n");
        EXPECT_EQ(outcome.succeeded, c.accepted) << c.name << ::testing::PrintToString(outcome.errors);
        EXPECT_EQ(outcome.HasError("Invalid address range."), !c.accepted) << c.name;
        EXPECT_EQ(BoardTrafficSince(rig, mark).empty(), !c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace vkr_test
