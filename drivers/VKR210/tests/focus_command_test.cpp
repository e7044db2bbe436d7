// The focus commands through the whole stack: assigning focus macros,
// running them from the panel and from focus.init, and what a focus macro
// reads and reports.
#include <gtest/gtest.h>

#include <numeric>

#include "command_rig.h"
#include "panel/CDialogInput.h"

namespace vkr_test {
namespace {

// The path goes between the quotes unescaped and the mask is written in decimal, so 0x8000 reaches
// the macro as 32768.
std::string Assign(const std::string& file, int mask)
{
    return "focus.assign_macro(\"" + file + "\", " + std::to_string(mask) + ")";
}

// GoogleTest builds a new fixture, and with it a new rig, for each test and board, so macros
// assigned in one test are not carried into the next.
class FocusCommandTest : public ::testing::Test, public BoardParam
{
protected:
    // A failed read is reported but does not end the test, because a fatal assertion cannot be
    // used in a function that returns a value.
    std::uint32_t Position(std::uint32_t channel)
    {
        std::uint32_t position = 0;
        EXPECT_TRUE(rig.Panel().GetCurrentFocusPosition(channel, &position));
        return position;
    }
    // A fatal failure here returns from this helper only; the calling test goes on.
    void SetPositions(std::uint32_t position)
    {
        for (std::uint32_t channel = 0; channel < Config().channelCount; ++channel) {
            ASSERT_TRUE(rig.Panel().SetCurrentFocusPosition(channel, position));
        }
    }

    CommandRig rig{{}, Config()};
    const std::string clamp = Fixture("focus_clamp.ism");
    const std::string failing = Fixture("focus_fail.ism");
};

INSTANTIATE_TEST_SUITE_P(Boards, FocusCommandTest, ::testing::ValuesIn(kBoards), BoardName);

// The mask's bits name channels up to the board's mask width (15 bits on
// the VKR210, 16 on the VKR610).
TEST_P(FocusCommandTest, assign_macro_masks)
{
    struct Case
    {
        int mask;
        std::vector<std::uint32_t> assigned;
    };
    std::vector<std::uint32_t> everyBit(Config().focusMaskBits);
    std::iota(everyBit.begin(), everyBit.end(), 0u);
    // With a 15-bit mask, 0x8000 names no channel, and the call is still expected to succeed
    // without assigning anything.
    const std::vector<std::uint32_t> bit15 =
        Config().focusMaskBits > 15 ? std::vector<std::uint32_t>{15} : std::vector<std::uint32_t>{};
    // 0x5 has bits 0 and 2 set. A mask of 0 is not the same as a mask without valid bits: it
    // assigns channel 0.
    const Case cases[] = {{0x5, {0, 2}}, {0x8000, bit15}, {0xFFFF, everyBit}, {0, {0}}};
    for (const Case& c : cases) {
        // Without this, the macros that 0x5 put on channels 0 and 2 would still be there when
        // 0x8000 is checked.
        rig.Panel().ClearAll();
        EXPECT_TRUE(rig.Run(Assign(clamp, c.mask))) << c.mask;
        // Places outside the mask are checked as well, so a macro stored on a wrong channel fails
        // the case.
        for (std::uint32_t channel = 0; channel < CDialogInput::kFocusMacroPlaces; ++channel) {
            const bool expected = std::find(c.assigned.begin(), c.assigned.end(), channel) != c.assigned.end();
            EXPECT_EQ(rig.Panel().GetFocusMacro(channel).str(), expected ? clamp : "") << c.mask << " " << channel;
        }
    }
}

TEST_P(FocusCommandTest, assign_macro_refusals)
{
    const std::string missing = (rig.rig.CommonFolder() / "no_such_focus.ism").string();
    EXPECT_FALSE(rig.Run("focus.assign_macro(\"\")"));
    EXPECT_TRUE(rig.MacroError("filename is null string."));
    EXPECT_FALSE(rig.Run(Assign(missing, 3)));
    EXPECT_TRUE(rig.MacroError("File not found. (" + missing + ")"));
    // Mask 3 includes channel 0, so its empty place shows that the refused call stored nothing.
    EXPECT_TRUE(rig.Panel().GetFocusMacro(0).IsEmpty());
}

TEST_P(FocusCommandTest, focus_macros_move_the_lens_and_failures_keep_the_position)
{
    // One macro text of two lines puts the clamping macro on channel 0 and the failing one on
    // channel 1.
    ASSERT_TRUE(rig.Run(Assign(clamp, 0x1) + "\n" + Assign(failing, 0x2)));
    SetPositions(40);
    struct Case
    {
        std::uint32_t channel;
        std::uint32_t movePosition;
        bool moved;
        std::uint32_t position;
    };
    // The rows run in order without a reset. Channel 0 goes 40, 500, 900, 100, so each row has to
    // change the position to pass, while channel 1 must still hold its 40.
    const Case cases[] = {
        {0, 500, true, 500},
        {0, CDialogInput::kFocusToMaximum, true, 900},
        {0, CDialogInput::kFocusToMinimum, true, 100},
        // Sets 777, then fails: the old position stays.
        {1, 500, false, 40},
    };
    for (const Case& c : cases) {
        CString error;
        EXPECT_EQ(rig.Panel().RunFocusControl(CDialogInput::kFocusButtonMove, c.movePosition, c.channel, error), c.moved)
            << c.movePosition;
        EXPECT_EQ(Position(c.channel), c.position) << c.movePosition;
    }
}

TEST_P(FocusCommandTest, init_runs_every_assigned_macro_and_stops_at_the_first_failure)
{
    SetPositions(40);
    // Nothing assigned: nothing runs.
    EXPECT_TRUE(rig.Run("focus.init()"));
    EXPECT_EQ(Position(0), 40u);

    ASSERT_TRUE(rig.Run(Assign(clamp, 0x5)));
    EXPECT_TRUE(rig.Run("focus.init()"));
    EXPECT_EQ(Position(0), 100u);
    EXPECT_EQ(Position(2), 100u);

    // Channels 0 and 2 stand at 100 from the run before; back at 40, they show which macros the
    // next run reaches.
    SetPositions(40);
    // The earlier assignments stay, so the failing macro on channel 1 now sits between the
    // clamping ones on 0 and 2.
    ASSERT_TRUE(rig.Run(Assign(failing, 0x2)));
    EXPECT_FALSE(rig.Run("focus.init()"));
    EXPECT_TRUE(rig.MacroError("Internal error."));
    EXPECT_TRUE(rig.MacroError("Failed to Focus control: ch=1 "));
    // The move made before the failure is kept, not rolled back.
    EXPECT_EQ(Position(0), 100u);
    EXPECT_EQ(Position(1), 40u);
    // Channel 2 comes after the failure.
    EXPECT_EQ(Position(2), 40u);
}

TEST_P(FocusCommandTest, what_a_focus_macro_reads)
{
    ASSERT_TRUE(rig.Panel().SetChannel(3));
    ASSERT_TRUE(rig.Panel().SetCurrentFocusPosition(3, 321));
    struct Case
    {
        const char* command;
        int expected;
    };
    // No focus control has run in this test, so the button kind and the move position are expected
    // to read 0.
    const Case cases[] = {
        {"focus.focus_lock_flag()", 0},
        {"focus.get_ch()", 3},
        {"focus.current_position()", 321},
        {"focus.button_kind()", 0},
        {"focus.move_position()", 0},
    };
    for (const Case& c : cases) {
        // The comparison happens inside the macro: for get_ch it aborts if the value is not 3, and
        // the abort makes Run return false.
        const std::string macro = std::string("value = ") + c.command + "\nif value != " + std::to_string(c.expected) +
                                  "\n    system.abort(\"unexpected\")\nendif\n";
        EXPECT_TRUE(rig.Run(macro)) << c.command;
    }
    // The same name can be assigned to, and the value lands on the selected channel, 3.
    EXPECT_TRUE(rig.Run("focus.current_position() = 654"));
    EXPECT_EQ(Position(3), 654u);
}

TEST_P(FocusCommandTest, panel_commands_live_in_their_own_namespace)
{
    // The engine selects only namespaces that registered commands carry.
    EXPECT_TRUE(rig.Run("using.namespace(\"PresetPanel\")\nvalue = focus.focus_lock_flag()\nusing.namespace()\n"));
    EXPECT_FALSE(rig.Run("using.namespace(\"NoSuchPanel\")\n"));
}

TEST_P(FocusCommandTest, wrong_argument_counts_fail)
{
    // The getters and focus.init are given one argument too many, focus.assign_macro none at all.
    for (const char* call : {"value = focus.button_kind(1)", "value = focus.move_position(1)",
                             "value = focus.current_position(1)", "value = focus.get_ch(1)",
                             "value = focus.focus_lock_flag(1)", "focus.init(1)", "focus.assign_macro()"}) {
        EXPECT_FALSE(rig.Run(call)) << call;
    }
    // Unlike focus.current_position, the move position cannot be assigned.
    EXPECT_FALSE(rig.Run("focus.move_position() = 3"));
}

}  // namespace
}  // namespace vkr_test
