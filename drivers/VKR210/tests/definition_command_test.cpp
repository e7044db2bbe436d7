// The register definition and information commands through the whole
// stack: what def_multi_send does to the board's channel registers around
// its send, the information slots, the slave addresses and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslator.h"
#include "command_rig.h"
#include "panel/CDialogInput.h"
#include "panel/CDialogRegister.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

std::string TranslatorFixture(const std::string& name)
{
    return std::string(TRANSLATOR_FIXTURES) + "/" + name;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class DefinitionCommandTest : public ::testing::Test
{
protected:
    DefinitionCommandTest()
    {
        // What the board holds before a send: each channel's sensor slave
        // and the channel selection.
        for (std::uint32_t channel = 0; channel < 4; ++channel) {
            rig.rig.Board().set_register_value(0x40700 + 4 * channel, 0x11 + channel, 1);
        }
        rig.rig.Board().set_register_value(0x40010, 0x07, 1);
    }
    // The journal's lines of the board's channel registers, and the others.
    Lines BoardLines() const { return Select(true); }
    Lines SensorLines() const { return Select(false); }

    CommandRig rig;

private:
    Lines Select(bool board) const
    {
        Lines selected;
        for (const std::string& line : rig.Journal()) {
            const bool boardLine = line.find(" 00040") != std::string::npos;
            if (boardLine == board) selected.push_back(line);
        }
        return selected;
    }
};

TEST_F(DefinitionCommandTest, multi_send_sets_the_channel_registers_for_the_send_and_puts_them_back)
{
    const std::string good = Quoted(TranslatorFixture("readback.def"));
    const std::string refused = Quoted(Fixture("refused.def"));
    struct Case
    {
        std::string call;
        const char* error;  // null: succeeds
        Lines board;
        Lines sensor;
    };
    const Lines both = {"read 10 00040700 1",  "write 10 00040700 1b", "read 10 00040708 1",
                        "write 10 00040708 1b", "read 10 00040010 1",  "write 10 00040010 05",
                        "write 10 00040010 07", "write 10 00040700 11", "write 10 00040708 13"};
    const Case cases[] = {
        // Channels 0 and 2 at once: the several-channel upper word.
        {"system.def_multi_send(" + good + ", 5, 0x36)", nullptr, both,
         {"write 10 28000100 34 12", "write 10 28000103 05"}},
        // The file refused: nothing sent, the registers put back all the same.
        {"system.def_multi_send(" + refused + ", 5, 0x36)", "Def Load Err.", both, {}},
        // One channel, the slave from the kind-1 table at the mask: channel 1's own upper word.
        {"system.set_slave_address(2, 0x36, 1)\nsystem.def_multi_send(" + good + ", 2)", nullptr,
         {"read 10 00040704 1", "write 10 00040704 1b", "write 10 00040704 12"},
         {"write 10 22000100 34 12", "write 10 22000103 05"}},
    };
    for (const Case& c : cases) {
        rig.ClearJournal();
        EXPECT_EQ(rig.Run(c.call), c.error == nullptr) << c.call;
        EXPECT_TRUE(c.error == nullptr || rig.MacroError(c.error)) << c.call;
        EXPECT_EQ(BoardLines(), c.board) << c.call;
        EXPECT_EQ(SensorLines(), c.sensor) << c.call;
    }
}

TEST_F(DefinitionCommandTest, multi_send_puts_back_only_what_it_could_read)
{
    rig.rig.Board().add_i2c_fault(sim::i2c_fault::to_range(0x10, 0x40708, 0x40708, sim::i2c_fault::direction::reads));
    EXPECT_TRUE(rig.Run("system.def_multi_send(" + Quoted(TranslatorFixture("readback.def")) + ", 5, 0x36)"));
    EXPECT_EQ(BoardLines(), (Lines{"read 10 00040700 1", "write 10 00040700 1b", "read 10 00040708 0",
                                   "write 10 00040708 1b", "read 10 00040010 1", "write 10 00040010 05",
                                   "write 10 00040010 07", "write 10 00040700 11"}));
    EXPECT_NE(rig.ClientLog().find("[ERR] USB Read Err"), std::string::npos);
}

TEST_F(DefinitionCommandTest, refusals)
{
    const std::string refused = Quoted(Fixture("refused.def"));
    const std::string good = Quoted(TranslatorFixture("readback.def"));
    struct Case
    {
        std::string call;
        const char* error;
    };
    const Case cases[] = {
        {"system.def_multi_send(" + good + ", 0, 0x36)", "Parameters are illegal."},
        {"system.def_multi_send(\"\", 5)", "filename is null string."},
        {"system.def_load(\"\")", "filename name null string."},
        {"system.def_load(" + refused + ")", "Def Load Err."},
        {"system.load_info(\"\")", "filename name null string."},
        {"system.load_info(" + refused + ", 3)", "Failed to load def file."},
        {"system.load_multi_info(\"\", 1, 1, \"sensor\", 0)", "file name null string."},
        {"system.load_multi_info(" + good + ", 1, 1, \"\", 0)", "target name null string."},
        {"system.load_multi_info(" + refused + ", 1, 1, \"sensor\", 0)", "Failed to load def file."},
        {"system.set_combination(1, 1, 1, \"\")", "target name null string."},
    };
    for (const Case& c : cases) {
        rig.ClearJournal();
        EXPECT_FALSE(rig.Run(c.call)) << c.call;
        EXPECT_TRUE(rig.MacroError(c.error)) << c.call;
        EXPECT_TRUE(rig.Journal().empty()) << c.call;
    }
    EXPECT_FALSE(rig.Panel().GetRegisterPanel()->IsInformationLoaded());
}

TEST_F(DefinitionCommandTest, information_slots_follow_kind_and_channels)
{
    const std::string info = Quoted(TranslatorFixture("readback.def"));
    struct Case
    {
        int kind;
        int mask;
        const char* name;
        int slot;
        std::uint32_t address;  // where WIDE16 lands in that slot
    };
    const Case cases[] = {
        {1, 0x0, "sensor", 0, 0x00000100},  {1, 0x4, "sensor", 2, 0x23000100}, {1, 0x6, "sensor", 4, 0x28000100},
        {2, 0x8, "sensor", 8, 0x24000100},  {2, 0x3, "sensor", 9, 0x28000100}, {0, 0x1, "lens", 10, 0x00000100},
        {0, 0x1, "motor", 11, 0x00000100},  {0, 0x1, "lens", 10, 0x00000100},
    };
    for (const Case& c : cases) {
        const std::string call = "system.load_multi_info(" + info + ", " + std::to_string(c.mask) + ", " +
                                 std::to_string(c.kind) + ", \"" + c.name + "\", 0)";
        ASSERT_TRUE(rig.Run(call)) << call;
        reg::IRegisterItem* item = rig.Translator().FindItem(reg::kInformationTable, c.address, 0, c.slot);
        ASSERT_NE(item, nullptr) << call;
        EXPECT_STREQ(item->GetName(true), "WIDE16") << call;
        EXPECT_EQ(item->GetAddress(0)->GetAddress(), c.address) << call;
    }
    EXPECT_TRUE(rig.Panel().GetRegisterPanel()->IsInformationLoaded());
    EXPECT_EQ(rig.Translator().GetTableSize(reg::kInformationTable), 12u);
}

TEST_F(DefinitionCommandTest, slave_addresses)
{
    ASSERT_TRUE(rig.Run("system.set_slave_address(3, 0x36, 1)\nsystem.set_slave_address(5, 0x42, 2)\n"
                        "system.set_slave_address(0, 0x12, 0)"));
    reg::CPRICtrlCom& transport = rig.Transport();
    EXPECT_EQ(transport.GetSensorSlave(), 0x36u);
    EXPECT_EQ(transport.GetSlaveTable(1)[3], 0x36u);
    EXPECT_EQ(transport.GetSecondSlave(), 0x42u);
    EXPECT_EQ(transport.GetSlaveTable(2)[5], 0x42u);
    EXPECT_EQ(transport.GetDefaultSlave(), 0x12u);
    // Three arguments exactly, in range.
    EXPECT_FALSE(rig.Run("system.set_slave_address(3, 0x36)"));
    EXPECT_FALSE(rig.Run("system.set_slave_address(16, 0x36, 1)"));
    EXPECT_EQ(transport.GetSlaveTable(1)[3], 0x36u);
}

}  // namespace
}  // namespace vkr_test
