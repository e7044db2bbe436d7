/*
 * Runs whole definitions, lists and single items through the translator and checks the order,
 * merging and timing of what reaches the simulated board. A sequential send keeps the order of the
 * definition, while a grouped send collects registers by the upper part of their address. Waits,
 * board reopens and calibrated voltages are woven into that stream, so most checks compare the
 * complete journal since the last mark. The recorder stands in as observer: it collects progress
 * and messages and supplies the answer to a question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "regmodel/VoltageItem.h"
#include "tq/temp_folder.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

using Lines = std::vector<std::string>;

class SendTest : public TranslatorTest
{
protected:
    bool Send(const char* file, bool sequential)
    {
        EXPECT_TRUE(Load(file)) << file;
        // The key is spelled this way in the settings, and a corrected spelling would not be
        // recognised. The journal is marked only after loading, so it holds nothing but the send.
        EXPECT_TRUE(Translator().SetSetting("seaquential", "set", sequential ? "1" : "0"));
        MarkJournal();
        return Translator().SendDefinition(0);
    }
    std::size_t Count(const std::string& line) const
    {
        const Lines lines = Journal();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Project time between the first journal lines equal to `from` and `to`.
    tq::clock::duration Between(const std::string& from, const std::string& to) const
    {
        // A zero time means that `from` has not been seen yet. Later repeats of `from` do not move
        // the start, and a `to` that comes before it is passed over.
        tq::clock::time_point start{};
        for (auto entry : JournalEntries()) {
            // The expected lines carry no device name, so it is removed before the texts are
            // compared.
            entry.device.clear();
            const std::string line = tq::usb::to_text(entry);
            if (line == from && start == tq::clock::time_point{}) start = entry.time;
            if (line == to && start != tq::clock::time_point{}) return entry.time - start;
        }
        // The zero duration returned after this also fails the callers' minimum-time checks.
        ADD_FAILURE() << from << " .. " << to << " not in the journal";
        return {};
    }
};

TEST_P(SendTest, NibblesMergeIntoOneByte)
{
    EXPECT_TRUE(Send("nibbles.def", true));
    // The two halves together cover all eight bits, so the byte is written without a read, as a
    // single queue entry.
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x100, "a5")}));
    EXPECT_EQ(recorder.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
}

TEST_P(SendTest, WaitLineSplitsTheByte)
{
    EXPECT_TRUE(Send("nibbles_wait.def", true));
    // The wait keeps the halves apart, so each is partial and needs its own read: 00 becomes 05,
    // then 05 becomes a5.
    EXPECT_EQ(Journal(),
              (Lines{"note board open", "note board check", I2c("read", 0x100, "00"), I2c("write", 0x100, "05"),
                     "note wait 2 ms", I2c("read", 0x100, "05"), I2c("write", 0x100, "a5")}));
    EXPECT_EQ(recorder.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 1}, {3, 2}, {3, 3}}));
}

TEST_P(SendTest, GroupsInOrderOfFirstUse)
{
    EXPECT_TRUE(Send("groups.def", false));
    // The values 01, 02, 03 follow the order of the definition. Grouping moves 0x101 ahead of
    // 0x200 because group 1 was already opened by 0x100.
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x100, "01"),
                                I2c("write", 0x101, "03"), I2c("write", 0x200, "02")}));
    EXPECT_TRUE(Send("groups.def", true));
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x100, "01"),
                                I2c("write", 0x200, "02"), I2c("write", 0x101, "03")}));
}

TEST_P(SendTest, WaitsPlacedInTheirGroups)
{
    EXPECT_TRUE(Send("waits.def", false));
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x100, "01"), "note wait 5 ms",
                                "note wait 7 ms", I2c("write", 0x200, "02")}));
    // The total stays at 2 here while four steps are reported, two writes and two waits.
    EXPECT_EQ(recorder.progress,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
    EXPECT_TRUE(Send("waits.def", true));
    // The sequential send also carries out a wait of 0 ms, which the grouped journal above does
    // not contain.
    EXPECT_EQ(Count("note wait 0 ms"), 1u);
}

// Wait lines between the groups' registers: the last one goes with the
// next register into its group.
TEST_P(SendTest, PendingWaitFollowsTheNextRegister)
{
    RegisterRecord records[2] = {};
    records[0] = {"A", 1, 0, {{0, 8, {}, 0x200}}, 0, 0};
    records[1] = {"B", 2, 0, {{0, 8, {}, 0x100}}, 0, 0};
    CRegisterItemList list;
    RecordsToList(records, 2, list);
    CRegisterItem wait;
    wait.SetKind(kWaitLine);
    wait.SetValue(4);
    // Index 1 puts the wait between A and B, so it belongs to neither group until B is reached.
    list.Insert(1, &wait);
    EXPECT_TRUE(Translator().SendList(&list, false));
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x200, "01"), "note wait 4 ms",
                                I2c("write", 0x100, "02")}));
}

TEST_P(SendTest, DefaultVkrWaitAfterGroup0150)
{
    EXPECT_TRUE(Send("group0150.def", true));
    // Address 0x15000 shifted right by eight bits is group 0x150, which the built-in vkr_wait
    // entry "0150 0 3" names; its last number is the wait in milliseconds after the write.
    const std::string write = I2c("write", 0x15000, "01");
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", write, "note wait 3 ms"}));
    EXPECT_GE(Between(write, "note wait 3 ms"), std::chrono::milliseconds(3));
}

TEST_P(SendTest, DevWaitsOnEnteringAndLeavingGroups)
{
    ASSERT_TRUE(Translator().LoadConfig(Fixture("grouped.ini").c_str()));
    ASSERT_TRUE(Load("groups.def"));
    MarkJournal();
    EXPECT_TRUE(Translator().SendDefinition(0));
    const std::string second = I2c("write", 0x101, "03");
    const std::string third = I2c("write", 0x200, "02");
    EXPECT_EQ(Journal(), (Lines{"note board open", "note board check", I2c("write", 0x100, "01"), second,
                                "note board open", "note board check", "note wait 1 ms", third, "note wait 2 ms"}));
    // Leaving 0x100: 6 ms; entering 0x200: 8 ms; the board wait before: 1 ms.
    EXPECT_GE(Between(second, third), std::chrono::milliseconds(6 + 8 + 1));
    // The first group is entered too, so its own wait falls between the board check and the first
    // write.
    EXPECT_GE(Between("note board check", I2c("write", 0x100, "01")), std::chrono::milliseconds(4));
}

// send_mode 2 reopens per address group, and a wait entry is group 0.
TEST_P(SendTest, ScopedOpensPerGroup)
{
    ASSERT_TRUE(Translator().SetSetting("send_mode", "set", "2"));
    EXPECT_TRUE(Send("nibbles_wait.def", true));
    // The wait between the two halves counts as a group change, so the three entries open the
    // board three times.
    EXPECT_EQ(Count("note board open"), 3u);
    ASSERT_TRUE(Translator().SetSetting("send_mode", "set", "3"));
    EXPECT_TRUE(Send("nibbles_wait.def", true));
    EXPECT_EQ(Count("note board open"), 1u);
}

TEST_P(SendTest, ReadOnlyItemWithAbsentBoard)
{
    ASSERT_TRUE(Load("readback.def"));
    IRegisterItem* readOnly = Definition().GetAt(1);
    EXPECT_TRUE(Translator().SendItem(readOnly));
    EXPECT_TRUE(recorder.messages.empty());
    PluggedSimBoard absent = PlugSimBoard(GetParam());
    ::CRegisterTranslator holder(absent.access.get(), GetParam());
    holder.m_translator = new CRegisterTranslator(holder.m_transport, holder.m_adjuster);
    holder.m_translator->SetObserver(&recorder);
    // The board is pulled only after its access object exists, so the failure comes from opening
    // it during the send and not from setting up the translator.
    Bus().unplug(absent.board->path());
    MarkJournal();
    EXPECT_FALSE(holder.m_translator->SendItem(readOnly));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].kind, 0);
    EXPECT_EQ(recorder.messages[0].style, 0x40010u);
    EXPECT_EQ(Journal(),
              (Lines{"note board open failed", "note client log: [ERR] USB Open Err", "note board check failed"}));
    EXPECT_FALSE(Translator().SendItem(nullptr));
}

TEST_P(SendTest, FailingEntryStopsLaterOnes)
{
    for (const bool sequential : {true, false}) {
        recorder.messages.clear();
        ASSERT_TRUE(Load("groups.def"));
        // The second write fails. The journal then ends with open, check, one good write, the
        // failed write and the client's error line, and the third register is never tried.
        Board().add_i2c_fault(sim::i2c_fault::kth_transaction(2));
        EXPECT_FALSE(Send("groups.def", sequential));
        // Clearing here lets the next pass count its transactions from a new fault.
        Board().clear_i2c_faults();
        const Lines journal = Journal();
        ASSERT_EQ(journal.size(), 5u) << sequential;
        EXPECT_EQ(journal[4], "note client log: [ERR] USB I2C Write Err");
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].kind, 4);
        EXPECT_EQ(recorder.messages[0].style, 0x40010u);
    }
}

TEST_P(SendTest, TooWideItemWritesNothing)
{
    for (const bool sequential : {true, false}) {
        recorder.messages.clear();
        EXPECT_FALSE(Send("too_wide.def", sequential));
        // The range check runs before the board is opened, so not even an open is noted. Value
        // 0x100 needs nine bits and the register has eight.
        EXPECT_TRUE(Journal().empty());
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].kind, 6);
        EXPECT_EQ(recorder.messages[0].style, 0x40010u);
        EXPECT_EQ(recorder.messages[0].text,
                  "Send value exceeds the register range.\nRegister Name R5\nValue 100h\nAddress 00000104 0 8");
    }
}

// Portions at non-adjacent addresses: both sends write every byte.
TEST_P(SendTest, SplitItemSendsEveryByte)
{
    for (const bool sequential : {true, false}) {
        EXPECT_TRUE(Send("split.def", sequential));
        EXPECT_EQ(Journal(),
                  (Lines{"note board open", "note board check", I2c("write", 0x100, "34"), I2c("write", 0x102, "12")}))
            << sequential;
    }
}

// Items that each start in the previous item's last byte make one run of
// 257 bytes: both sends write every byte, none in a transfer longer than the
// 255 bytes the client library moves.
TEST_P(SendTest, ChainedItemsStayWithinTheTransferLimit)
{
    tq::testing::temp_folder folder{"regtrans chain"};
    std::string text;
    // Each item puts one nibble into the top half of byte 0x100 + k and one into the low half of
    // the next. The 256 items therefore touch 0x100 to 0x200, which is 257 bytes, two more than
    // one transfer may carry.
    for (unsigned k = 0; k < 256; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "C%u 11h %04X 4 4 %04X 0 4\n", k, 0x100 + k, 0x101 + k);
        text += line;
    }
    const std::string path = folder.write("chain.def", text).string();
    for (const bool sequential : {true, false}) {
        ASSERT_TRUE(Translator().LoadDefinition(path.c_str(), kDefinitionTable, 0));
        ASSERT_TRUE(Translator().SetSetting("seaquential", "set", sequential ? "1" : "0"));
        MarkJournal();
        EXPECT_TRUE(Translator().SendDefinition(0)) << sequential;
        // Keyed by address, so a byte that is written again where the run is divided counts once,
        // with its last value.
        std::map<std::uint32_t, std::uint8_t> written;
        for (const auto& entry : JournalEntries()) {
            if (entry.kind != tq::usb::journal_kind::i2c || entry.i2c_read) continue;
            EXPECT_LE(entry.data.size(), 255u) << sequential;
            for (std::size_t i = 0; i < entry.data.size(); ++i) written[entry.address + i] = entry.data[i];
        }
        ASSERT_EQ(written.size(), 257u) << sequential;
        // The two end bytes receive only one nibble each and are left out; each byte between gets
        // both halves and must read 0x11.
        for (std::uint32_t address = 0x101; address < 0x200; ++address) {
            EXPECT_EQ(written[address], 0x11) << sequential << " " << std::hex << address;
        }
    }
}

TEST_P(SendTest, OutOfRangeVoltageQuestion)
{
    ASSERT_TRUE(Load("voltage_one.def"));
    IRegisterItem* item = Definition().GetAt(0);
    // At 2.5 mV a step, 1400 codes are 3.5 V.
    item->SetValue(1400);  // 3.5 V, above 3.3 V
    recorder.answer = 7;   // No
    MarkJournal();
    EXPECT_FALSE(Translator().SendDefinition(0));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].kind, 7);
    EXPECT_EQ(recorder.messages[0].style, 0x40024u);
    EXPECT_EQ(recorder.messages[0].text,
              "[V_CH0]Set voltage value is out of range. \nDo you want to continue?\n3.500 (1.000 ? v ? 3.300)");
    // Other board traffic is allowed before the question, but a refusal must leave the registers
    // unwritten.
    for (const auto& line : Journal()) EXPECT_EQ(line.find("write"), std::string::npos) << line;

    recorder.answer = 6;  // Yes
    MarkJournal();
    EXPECT_TRUE(Translator().SendDefinition(0));
    // The board has no calibration errors, so the accepted value arrives unchanged and is not
    // limited to 3.3 V.
    EXPECT_EQ(Board().register_value(0xC00001, 2), 1400u);
    EXPECT_DOUBLE_EQ(item->GetVoltageItem()->GetVoltageA(), 3.5);
}

REGISTER_TRANSLATOR_VARIANTS(SendTest);

}  // namespace
}  // namespace reg::testing
