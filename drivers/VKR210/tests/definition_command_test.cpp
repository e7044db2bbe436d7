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
#include "source_paths.h"

namespace vkr_test {
namespace {

using Lines = std::vector<std::string>;

std::string TranslatorFixture(const std::string& name)
{
    return std::string(TRANSLATOR_FIXTURES) + "/" + name;
}

// Nothing is escaped, so the text must not contain a quotation mark itself.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Each test starts from known channel registers and then compares the journal in two halves:
// BoardLines for the board's own registers and SensorLines for everything else. Splitting it keeps
// the order within each half but does not check how the two halves interleave.
class DefinitionCommandTest : public ::testing::Test, public BoardParam
{
protected:
    DefinitionCommandTest()
    {
        // What the board holds before a send: each channel's sensor slave
        // and the channel selection.
        for (std::uint32_t channel = 0; channel < Config().channelCount; ++channel) {
            // Channel 0 holds 0x11, channel 1 0x12 and channel 2 0x13. The values differ so that a
            // register put back with another channel's value is noticed.
            rig.rig.Board().set_register_value(SlaveRegister(channel), 0x11 + channel, 1);
        }
        rig.rig.Board().set_register_value(0x40010, 0x07, 1);
    }
    static std::uint32_t SlaveRegister(std::uint32_t channel) { return Config().channelSlaveRegisters[channel]; }
    // Journal lines of the board's own slave: a read of `count` bytes, a write.
    static std::string Read(std::uint32_t address, int count = 1)
    {
        return BoardLine(Config(), "read", Hex8(address) + " " + std::to_string(count));
    }
    static std::string Write(std::uint32_t address, const std::string& bytes)
    {
        return BoardLine(Config(), "write", Hex8(address) + " " + bytes);
    }
    // The journal's lines of the board's channel registers, and the others.
    Lines BoardLines() const { return Select(true); }
    Lines SensorLines() const { return Select(false); }

    CommandRig rig{{}, Config()};

private:
    Lines Select(bool board) const
    {
        Lines selected;
        for (const std::string& line : rig.Journal()) {
            // The leading space ties the match to the start of an eight-digit address, so it takes
            // 0x00040000 to 0x00040FFF. Sensor addresses such as 0x28000100 fall into the other
            // half.
            const bool boardLine = line.find(" 00040") != std::string::npos;
            if (boardLine == board) selected.push_back(line);
        }
        return selected;
    }
};

INSTANTIATE_TEST_SUITE_P(Boards, DefinitionCommandTest, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(DefinitionCommandTest, multi_send_sets_the_channel_registers_for_the_send_and_puts_them_back)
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
    // The traffic for mask 5, channels 0 and 2. Each slave register is read before it is
    // overwritten, then the channel selection. 0x1b is slave 0x36 shifted right by one, and 05 is
    // the mask itself. Afterwards the selection returns to 07 first and the slaves follow with
    // their old 11 and 13.
    const Lines both = {Read(SlaveRegister(0)),
                        Write(SlaveRegister(0), "1b"),
                        Read(SlaveRegister(2)),
                        Write(SlaveRegister(2), "1b"),
                        Read(0x40010),
                        Write(0x40010, "05"),
                        Write(0x40010, "07"),
                        Write(SlaveRegister(0), "11"),
                        Write(SlaveRegister(2), "13")};
    // A single channel does without the selection register: the last case neither reads nor writes
    // 0x40010. Mask 2 stands for channel 1, whose old slave value 12 is put back.
    const Case cases[] = {
        // Channels 0 and 2 at once: the several-channel upper word.
        {"system.def_multi_send(" + good + ", 5, 0x36)",
         nullptr,
         both,
         {Write(0x28000100, "34 12"), Write(0x28000103, "05")}},
        // The file refused: nothing sent, the registers put back all the same.
        {"system.def_multi_send(" + refused + ", 5, 0x36)", "Def Load Err.", both, {}},
        // One channel, the slave from the kind-1 table at the mask: channel 1's own upper word.
        {"system.set_slave_address(2, 0x36, 1)\nsystem.def_multi_send(" + good + ", 2)",
         nullptr,
         {Read(SlaveRegister(1)), Write(SlaveRegister(1), "1b"), Write(SlaveRegister(1), "12")},
         {Write(0x22000100, "34 12"), Write(0x22000103, "05")}},
    };
    // The cases share one rig, so each relies on the one before having restored the registers: the
    // second expects to read and put back the same 11, 07 and 13 as the first. Only the journal is
    // emptied in between.
    for (const Case& c : cases) {
        rig.ClearJournal();
        EXPECT_EQ(rig.Run(c.call), c.error == nullptr) << c.call;
        EXPECT_TRUE(c.error == nullptr || rig.MacroError(c.error)) << c.call;
        EXPECT_EQ(BoardLines(), c.board) << c.call;
        EXPECT_EQ(SensorLines(), c.sensor) << c.call;
    }
}

TEST_P(DefinitionCommandTest, multi_send_puts_back_only_what_it_could_read)
{
    const auto slave = static_cast<std::uint16_t>(Config().BoardSlave());
    // Only reads of channel 2's slave register fail; writes to it still work. The command
    // therefore sets the register but has no old value for it.
    rig.rig.Board().add_i2c_fault(
        sim::i2c_fault::to_range(slave, SlaveRegister(2), SlaveRegister(2), sim::i2c_fault::direction::reads));
    EXPECT_TRUE(rig.Run("system.def_multi_send(" + Quoted(TranslatorFixture("readback.def")) + ", 5, 0x36)"));
    // The failed read is journalled with 0 bytes. The run still succeeds and channel 2 still gets
    // 1b, but no line puts it back, so it keeps that value while the selection and channel 0 are
    // restored.
    EXPECT_EQ(BoardLines(), (Lines{Read(SlaveRegister(0)), Write(SlaveRegister(0), "1b"), Read(SlaveRegister(2), 0),
                                   Write(SlaveRegister(2), "1b"), Read(0x40010), Write(0x40010, "05"),
                                   Write(0x40010, "07"), Write(SlaveRegister(0), "11")}));
    EXPECT_NE(rig.ClientLog().find("[ERR] USB Read Err"), std::string::npos);
}

TEST_P(DefinitionCommandTest, refusals)
{
    const std::string refused = Quoted(Fixture("refused.def"));
    const std::string good = Quoted(TranslatorFixture("readback.def"));
    struct Case
    {
        std::string call;
        const char* error;
    };
    // The messages differ slightly from command to command, for instance "filename is null
    // string." and "filename name null string.", and are matched as they are. A mask of 0 selects
    // no channel and is refused as well.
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
        // A refusal must come before any transfer, even for a file that is found but cannot be
        // loaded.
        EXPECT_TRUE(rig.Journal().empty()) << c.call;
    }
    // Checked after all the cases, so that no failed load, with or without a file name, marks the
    // information as loaded.
    EXPECT_FALSE(rig.Panel().GetRegisterPanel()->IsInformationLoaded());
}

TEST_P(DefinitionCommandTest, information_slots_follow_kind_and_channels)
{
    const std::string info = Quoted(TranslatorFixture("readback.def"));
    // Each board's layout: kind 1's several-channel slot, kind 2's first
    // slot and the first named slot of kind 0.
    struct Layout
    {
        int kind1Several, kind2First, firstNamed;
    };
    // The slots lie one behind the other: kind 1's channels from 0, its several-channel slot, kind
    // 2's channels, its several-channel slot, then the named ones. With {4, 5, 10}, channel 3 of
    // kind 2 is slot 5 + 3 = 8.
    const Layout layout = IsVkr610(Config()) ? Layout{6, 7, 14} : Layout{4, 5, 10};
    struct Case
    {
        int kind;
        int mask;
        const char* name;
        int slot;
        std::uint32_t address;  // where WIDE16 lands in that slot
    };
    // For kinds 1 and 2 the mask picks the slot: 0x4 is channel 2 alone and gives slot 2 with
    // upper byte 0x23, while 0x6 has two channels and gives the shared slot with 0x28. For kind 0
    // the name decides: "motor" gets the slot after "lens", and loading "lens" again must find its
    // first slot.
    const Case cases[] = {
        {1, 0x0, "sensor", 0, 0x00000100},
        {1, 0x4, "sensor", 2, 0x23000100},
        {1, 0x6, "sensor", layout.kind1Several, 0x28000100},
        {2, 0x8, "sensor", layout.kind2First + 3, 0x24000100},
        {2, 0x3, "sensor", layout.kind2First + static_cast<int>(Config().channelCount), 0x28000100},
        {0, 0x1, "lens", layout.firstNamed, 0x00000100},
        {0, 0x1, "motor", layout.firstNamed + 1, 0x00000100},
        {0, 0x1, "lens", layout.firstNamed, 0x00000100},
    };
    for (const Case& c : cases) {
        // At least five arguments: a sixth is ignored.
        const std::string call = "system.load_multi_info(" + info + ", " + std::to_string(c.mask) + ", " +
                                 std::to_string(c.kind) + ", \"" + c.name + "\", 0" + (c.kind == 2 ? ", 7)" : ")");
        ASSERT_TRUE(rig.Run(call)) << call;
        reg::IRegisterItem* item = rig.Translator().FindItem(reg::kInformationTable, c.address, 0, c.slot);
        ASSERT_NE(item, nullptr) << call;
        EXPECT_STREQ(item->GetName(true), "WIDE16") << call;
        EXPECT_EQ(item->GetAddress(0)->GetAddress(), c.address) << call;
    }
    EXPECT_TRUE(rig.Panel().GetRegisterPanel()->IsInformationLoaded());
    // The table ends right after the two named slots, for example 10 + 2 = 12, so the second load
    // of "lens" added none.
    EXPECT_EQ(rig.Translator().GetTableSize(reg::kInformationTable), static_cast<std::uint32_t>(layout.firstNamed + 2));
}

TEST_P(DefinitionCommandTest, slave_addresses)
{
    // The first argument is a mask and serves as the table index directly: 3 is entry 3, meaning
    // channels 0 and 1, not channel 3. Kinds 1 and 2 set their table entry and also the current
    // sensor or second slave; kind 0 sets the default slave.
    ASSERT_TRUE(rig.Run("system.set_slave_address(3, 0x36, 1)\nsystem.set_slave_address(5, 0x42, 2)\n"
                        "system.set_slave_address(0, 0x12, 0)"));
    reg::CPRICtrlCom& transport = rig.Transport();
    EXPECT_EQ(transport.GetSensorSlave(), 0x36u);
    EXPECT_EQ(transport.GetSlaveTable(1)[3], 0x36u);
    EXPECT_EQ(transport.GetSecondSlave(), 0x42u);
    EXPECT_EQ(transport.GetSlaveTable(2)[5], 0x42u);
    EXPECT_EQ(transport.GetDefaultSlave(), 0x12u);
    // Three arguments exactly, the mask within the board's.
    EXPECT_FALSE(rig.Run("system.set_slave_address(3, 0x36)"));
    // One above the mask of all channels is the smallest value that no longer fits the board.
    EXPECT_FALSE(rig.Run("system.set_slave_address(" + std::to_string(Config().allChannelMask + 1) + ", 0x36, 1)"));
    EXPECT_EQ(transport.GetSlaveTable(1)[3], 0x36u);
}

}  // namespace
}  // namespace vkr_test
