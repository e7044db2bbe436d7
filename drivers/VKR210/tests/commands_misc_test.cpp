// The driver's channel, variable, register-log and wait macro commands
// against a simulated VKR210 and VKR610 through the whole stack.
#include <gtest/gtest.h>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "board/I2cLogFile.h"
#include "macro_run.h"
#include "panel/CDialogInput.h"

namespace vkr_test {
namespace {

using MiscCommands = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, MiscCommands, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(MiscCommands, set_ch_outside_the_board_succeeds_and_keeps_the_channel)
{
    AccessRig rig({}, Config());
    // Channel 2 is set first so that a refused 7 can be told from a fall back to channel 0. The
    // refusal shows only in the log; the macro itself runs on to get_ch.
    const MacroOutcome outcome = RunMacroText(rig,
                                              "system.set_ch(2)\n"
                                              "system.set_ch(7)\n"
                                              "c = system.get_ch()\n"
                                              "misc.int_variable(\"c\") = c\n");
    ASSERT_TRUE(outcome.succeeded) << ::testing::PrintToString(outcome.errors);
    EXPECT_EQ(IntVariable(rig, "c"), 2);
    EXPECT_TRUE(rig.Logged("Invalid range channel: ch=7"));
}

TEST_P(MiscCommands, variables_outlive_their_macro_file_until_cleared)
{
    AccessRig rig({}, Config());
    ASSERT_TRUE(RunMacroText(rig, "misc.int_variable(\"gain\") = -12\n").succeeded);
    // A second macro file reads the value the first one left. It stores it again under another
    // name, which proves that the macro engine itself got -12, sign included.
    const MacroOutcome read = RunMacroText(rig, "g = misc.int_variable(\"gain\")\nmisc.int_variable(\"copy\") = g\n");
    ASSERT_TRUE(read.succeeded) << ::testing::PrintToString(read.errors);
    EXPECT_EQ(IntVariable(rig, "copy"), -12);

    // Called without a name, the command clears the variables, so the next read must fail on the
    // missing key instead of returning a default.
    ASSERT_TRUE(RunMacroText(rig, "misc.int_variable()\n").succeeded);
    const MacroOutcome cleared = RunMacroText(rig, "g = misc.int_variable(\"gain\")\n");
    EXPECT_FALSE(cleared.succeeded);
    EXPECT_TRUE(cleared.HasError("No Misc key : gain")) << ::testing::PrintToString(cleared.errors);
}

TEST_P(MiscCommands, bad_calls_fail_with_the_engines_message)
{
    AccessRig rig({}, Config());
    // The first call gives a number where a name belongs, the second gives one argument too many.
    // The wording of the error is left open; there only has to be one.
    for (const char* call : {"misc.int_variable(1) = 2", "g = misc.int_variable(\"a\", \"b\")"}) {
        const MacroOutcome outcome = RunMacroText(rig, std::string(call) + "\n");
        EXPECT_FALSE(outcome.succeeded) << call;
        EXPECT_FALSE(outcome.errors.empty()) << call;
    }
}

TEST_P(MiscCommands, reglog_enable_switches_the_register_log)
{
    AccessRig rig({}, Config());
    // The switch is static and so shared by all tests of the process; its state is kept here and
    // put back at the end.
    const bool was = I2cLogFile::IsEnabled();
    ASSERT_TRUE(RunMacroText(rig, "system.reglog_enable(1)\n").succeeded);
    EXPECT_TRUE(I2cLogFile::IsEnabled());
    // Values other than 0 and 1 are refused, and a refused call must leave the log as it was, here
    // switched on.
    EXPECT_FALSE(RunMacroText(rig, "system.reglog_enable(2)\n").succeeded);
    EXPECT_TRUE(I2cLogFile::IsEnabled());
    ASSERT_TRUE(RunMacroText(rig, "system.reglog_enable(0)\n").succeeded);
    EXPECT_FALSE(I2cLogFile::IsEnabled());
    I2cLogFile::SetEnabled(was);
}

TEST_P(MiscCommands, waits_mark_the_open_def_dump_and_negative_counts_wait_nothing)
{
    struct Case
    {
        const char* name;
        bool dumpOpen;
        int milliseconds;
        const char* dumped;
    };
    // The mark carries the number as the macro gave it, so -5 appears as "#WAIT:-5". With the dump
    // closed no file is written, and the expected empty text relies on Read giving back nothing
    // for a missing file.
    const Case cases[] = {
        {"dump open", true, 50, "#WAIT:50\n"},
        {"dump closed", false, 50, ""},
        {"negative", true, -5, "#WAIT:-5\n"},
    };
    for (const Case& c : cases) {
        AccessRig rig({}, Config());
        reg::CPRICtrlCom& transport = *rig.Access().GetTranslator()->m_transport;
        const std::string dump = rig.DriverFolder() + "/def_dump.txt";
        if (c.dumpOpen) {
            ASSERT_TRUE(transport.OpenDumpFile(dump.c_str(), reg::CPRICtrlCom::kDumpTranslatorLines));
        }
        const MacroOutcome outcome = RunMacroText(rig, "wait_ms.wait_ms(" + std::to_string(c.milliseconds) + ")\n");
        // Closing comes before the read below so that buffered text is in the file, and before the
        // assertion so that a failed macro does not leave the dump open.
        if (c.dumpOpen) transport.CloseDumpFile();
        ASSERT_TRUE(outcome.succeeded) << c.name << ::testing::PrintToString(outcome.errors);
        EXPECT_EQ(rig.Tree().Read("def_dump.txt"), c.dumped) << c.name;
    }
}

}  // namespace
}  // namespace vkr_test
