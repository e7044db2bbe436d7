// The driver's sensor register, slave address, board and bit-width macro
// commands, and the category defaults of the registration, run as the
// device runs macro files against a simulated VKR210 (Cobalt or Garnet) and VKR610
// through the driver host, the client library and the translator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "grab/CGrab.h"
#include "macro_run.h"
#include "panel/CDialogInput.h"

namespace vkr_test {
namespace {

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test goes on, with the failure already recorded.
void LoadSensorInfo(AccessRig& rig)
{
    ASSERT_TRUE(rig.Access().GetTranslator()->m_translator->LoadDefinition(
        Fixture("command_sensor_info.def").c_str(), reg::kInformationTable, 0));
}

reg::CPRICtrlCom& Transport(AccessRig& rig)
{
    return *rig.Access().GetTranslator()->m_transport;
}

using SensorCommands = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, SensorCommands, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(SensorCommands, category_calls_run_the_defaults_and_the_other_sensor_commands_stay_reachable)
{
    AccessRig rig({}, Config());
    LoadSensorInfo(rig);
    // The board address joins the sensor slave 0x20 and the register 0x1234, so this is the byte
    // that `sensor(0x1234)` has to return.
    rig.Board().set_register_value(0x201234, 0x5A, 1);
    // `wait_ms(1)` and `sensor(0x1234)` name only a category and so run its default command. The
    // calls with a command name after them show that the default does not hide the rest of the
    // category. get_slave_address must return the second argument of the set, 0x36, not the 16.
    const MacroOutcome outcome = RunMacroText(rig,
                                              "wait_ms(1)\n"
                                              "v = sensor(0x1234)\n"
                                              "misc.int_variable(\"v\") = v\n"
                                              "sensor.set_slave_address(16, 0x36)\n"
                                              "s = sensor.get_slave_address()\n"
                                              "misc.int_variable(\"s\") = s\n");
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    EXPECT_EQ(IntVariable(rig, "v"), 0x5A);
    EXPECT_EQ(IntVariable(rig, "s"), 0x36);
}

TEST_P(SensorCommands, register_addresses_on_garnet_and_cobalt)
{
    struct Case
    {
        const char* name;
        sim::vkr_board_options board;
        int channel;
        const char* address;
        std::uint32_t reached;  // the register the board is written at
    };
    // A slave given inside the address is combined with the channel: 0x361234 on channel 1 becomes
    // 0x22361234, with 0x22 as the channel's byte. A plain 16-bit address takes the sensor slave
    // 0x20 and no channel byte, so it becomes 0x00201234 although channel 1 is selected here too.
    std::vector<Case> cases{
        {"cobalt, slave 0x36 on channel 1", {}, 1, "0x361234", 0x22361234},
        {"cobalt, 16-bit address", {}, 1, "0x1234", 0x00201234},
    };
    if (Config().architecture == VkrArchitectureRule::ReadFromBoard) {
        cases.push_back({"garnet, 16-bit address", GarnetBoard(), 0, "0x1234", 0x00201234});
    }
    for (const Case& c : cases) {
        AccessRig rig(c.board, Config());
        LoadSensorInfo(rig);
        rig.Access().GetDialogInput()->SetChannel(c.channel);
        const auto mark = JournalMark();
        const MacroOutcome outcome = RunMacroText(rig, std::string("sensor.register(") + c.address + ") = 0xA5\n");
        ASSERT_TRUE(outcome.succeeded) << c.name << ::testing::PrintToString(outcome.errors);
        // The value is looked up in the simulated board itself, not read back by a macro, so a
        // wrong address cannot be hidden by reading from the same wrong place.
        EXPECT_EQ(rig.Board().register_value(c.reached, 1), 0xA5u) << c.name;
        const auto traffic = BoardTrafficSince(rig, mark);
        EXPECT_FALSE(traffic.empty()) << c.name;
    }
}

TEST_P(SensorCommands, register_refusals_name_their_reason)
{
    struct Case
    {
        bool loadInfo;
        const char* call;
        const char* message;
    };
    // The cases differ in what is missing: no information at all, no item at the address, an item
    // but none of 16 bits, and a second argument of 8, which is out of range. Address 0x1234
    // itself is known once the information is loaded, so the last two fail on their further
    // arguments.
    const Case cases[] = {
        {false, "v = sensor.register(0x1234)", "don't loading register information."},
        {true, "v = sensor.register(0x1235)", "not found register information."},
        {true, "v = sensor.register(0x1234, 0, 16)", "Can't find register information."},
        {true, "v = sensor.register(0x1234, 8)", "is out of range"},
    };
    for (const Case& c : cases) {
        AccessRig rig({}, Config());
        if (c.loadInfo) LoadSensorInfo(rig);
        const MacroOutcome outcome = RunMacroText(rig, std::string(c.call) + "\n");
        EXPECT_FALSE(outcome.succeeded) << c.call;
        EXPECT_TRUE(outcome.HasError(c.message)) << c.call << ::testing::PrintToString(outcome.errors);
    }
}

// The counterpart of the refusal at 0x1234: the third argument selects by width, and at 0x1240
// there is an item of 16 bits, so both of its bytes are written by one assignment.
TEST_P(SensorCommands, a_width_of_16_takes_the_item_whose_fields_make_16_bits)
{
    AccessRig rig({}, Config());
    LoadSensorInfo(rig);
    const MacroOutcome outcome = RunMacroText(rig, "sensor.register(0x1240, 0, 16) = 0x1234\n");
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    EXPECT_EQ(rig.Board().register_value(0x201240, 2), 0x1234u);
}

TEST_P(SensorCommands, a_byte_of_a_16_bit_register_is_written_and_read_alone)
{
    AccessRig rig({}, Config());
    LoadSensorInfo(rig);
    // The two bytes get different values so that a write of the whole register would show: after
    // 0x56 goes to 0x1241, the byte at 0x1240 must still be 0x12.
    rig.Board().set_register_value(0x201240, 0x12, 1);
    rig.Board().set_register_value(0x201241, 0x34, 1);
    const auto mark = JournalMark();
    const MacroOutcome outcome = RunMacroText(rig, "sensor.register(0x1241) = 0x56\n");
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    EXPECT_EQ(rig.Board().register_value(0x201240, 1), 0x12u);
    EXPECT_EQ(rig.Board().register_value(0x201241, 1), 0x56u);
    EXPECT_FALSE(BoardTrafficSince(rig, mark).empty());
    // Each byte address reads its own byte, not the whole register.
    const MacroOutcome read = RunMacroText(rig,
                                           "high = sensor.register(0x1241)\n"
                                           "if high != 0x56\n    system.abort(\"high\")\nendif\n"
                                           "low = sensor.register(0x1240)\n"
                                           "if low != 0x12\n    system.abort(\"low\")\nendif\n");
    // The comparisons run inside the macro. A wrong byte makes it abort, which turns into a failed
    // run, and the text passed to abort tells which of the two was wrong.
    EXPECT_TRUE(read.succeeded) << ::testing::PrintToString(read.errors);
}

TEST_P(SensorCommands, set_slave_address_with_one_argument_keeps_the_sensor_slave)
{
    AccessRig rig({}, Config());
    // With a single argument the value goes to the transport's default slave. It is decimal 30,
    // and the sensor slave must stay at 0x20, the value other tests here rely on for 16-bit
    // addresses.
    ASSERT_TRUE(RunMacroText(rig, "sensor.set_slave_address(30)\n").succeeded);
    EXPECT_EQ(Transport(rig).GetDefaultSlave(), 30u);
    EXPECT_EQ(Transport(rig).GetSensorSlave(), 0x20u);
}

TEST_P(SensorCommands, exist_vkr217_reports_a_variant_with_a_version)
{
    struct Case
    {
        const char* name;
        bool added;
        std::uint16_t version;
        int expected;
    };
    // Being present is not enough: a variant that reports version 0 counts as absent. Version 1.2
    // is 0x0102, the major number in the high byte, and the command answers 1 for it, not the
    // version.
    const Case cases[] = {{"absent", false, 0, 0}, {"version 0", true, 0, 0}, {"version 1.2", true, 0x0102, 1}};
    for (const Case& c : cases) {
        AccessRig rig({}, Config());
        if (c.added) rig.Board().add_vkr217(c.version);
        const MacroOutcome outcome = RunMacroText(rig, "e = board.exist_vkr217()\nmisc.int_variable(\"e\") = e\n");
        ASSERT_TRUE(outcome.succeeded) << c.name << ::testing::PrintToString(outcome.errors);
        EXPECT_EQ(IntVariable(rig, "e"), c.expected) << c.name;
    }
}

TEST_P(SensorCommands, bit_width_only_while_an_icf_loads_and_only_the_grabber_widths)
{
    struct Case
    {
        bool icfLoad;
        int width;
        const char* message;  // null: accepted
    };
    // The first case uses 16, a valid width, so only the missing icf load can be the reason for
    // its refusal. The next two load as an icf and fail on the width alone: 9 lies between two
    // accepted widths and 18 lies above the largest.
    const Case cases[] = {
        {false, 16, "com.bit_width() can run only initialize."},
        {true, 9, "Bit Width is invalid. (8, 10, 12, 14 or 16)"},
        {true, 18, "Bit Width is invalid. (8, 10, 12, 14 or 16)"},
        {true, 16, nullptr},
    };
    for (const Case& c : cases) {
        AccessRig rig({}, Config());
        // Taken before the macro runs, as the reference for both outcomes: a refusal must leave
        // the bit depth equal to it, and an accepted call may differ from it in the bit depth
        // alone.
        const GrabSetting before = rig.Access().GetGrabber()->GetGrabSetting();
        const MacroOutcome outcome =
            RunMacroText(rig, "com.bit_width(" + std::to_string(c.width) + ")\n", c.icfLoad);
        const GrabSetting after = rig.Access().GetGrabber()->GetGrabSetting();
        if (c.message != nullptr) {
            EXPECT_FALSE(outcome.succeeded) << c.width;
            EXPECT_TRUE(outcome.HasError(c.message)) << c.width << ::testing::PrintToString(outcome.errors);
            EXPECT_EQ(after.bitDepth, before.bitDepth) << c.width;
            continue;
        }
        ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
        EXPECT_EQ(after.bitDepth, 16);
        // The expected setting is the old one with the new depth. Comparing the whole structure
        // makes the test fail if the command touches another field, including one added later.
        GrabSetting expected = before;
        expected.bitDepth = 16;
        EXPECT_EQ(std::memcmp(&after, &expected, sizeof expected), 0);
    }
}

TEST_P(SensorCommands, a_focus_macro_cannot_set_the_bit_width)
{
    AccessRig rig({}, Config());
    // The width 16 is valid, so the refusal can come only from how the macro is started: a focus
    // macro does not count as an icf load.
    const std::string path = rig.Tree().Write("focus.mac", "com.bit_width(16)\n").string();
    CDialogInput& panel = *rig.Access().GetDialogInput();
    ASSERT_TRUE(panel.SetFocusMacro(CString(path.c_str()), 0));
    CString errorText;
    // The macro's failure comes back through the return value and the error text, so the message
    // is looked for there and not in a macro outcome.
    EXPECT_FALSE(panel.RunFocusControl(CDialogInput::kFocusButtonMove, 10, 0, errorText));
    EXPECT_NE(std::string(errorText.GetString()).find("com.bit_width() can run only initialize."), std::string::npos)
        << errorText.GetString();
}

}  // namespace
}  // namespace vkr_test
