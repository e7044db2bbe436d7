/*
 * Exercises the translator's definition and information tables through loading, lookup, address
 * changes and clearing, then the conversion between fixed-size records and item lists, and the
 * width check on a list. Each test gets the fresh translator and board that TranslatorTest sets
 * up, so a slot filled in one test is gone in the next. Slot contents come from fixture files and
 * are read back through the list and lookup calls. The suite runs once for each board variant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "translator_fixture.h"

namespace reg::testing {
namespace {

class TablesTest : public TranslatorTest
{
};

TEST_P(TablesTest, LoadGrowsTheTable)
{
    // A load into slot 3 of an empty table sizes it to 3 + 1 = 4. The skipped slots 0 to 2 hold
    // empty lists, not null, which the loop below needs because it dereferences them.
    EXPECT_TRUE(Translator().LoadDefinition(Fixture("groups.def").c_str(), kInformationTable, 3));
    EXPECT_EQ(Translator().GetTableSize(kInformationTable), 4u);
    for (std::int32_t slot : {0, 1, 2}) EXPECT_TRUE(Translator().GetList(kInformationTable, slot)->IsEmpty());
    EXPECT_EQ(Translator().GetList(kInformationTable, 3)->GetCount(), 3u);
    EXPECT_EQ(Translator().GetList(kInformationTable, 3)->GetAt(0)->GetSlaveAddress(), Slave());
    // The definition table has one slot although nothing was loaded into it, and the load above
    // left that size alone.
    EXPECT_EQ(Translator().GetTableSize(kDefinitionTable), 1u);
    EXPECT_FALSE(Translator().LoadDefinition(Fixture("missing.def").c_str(), kDefinitionTable, 0));
    // The successful load reported nothing, so this one message belongs to the missing file.
    EXPECT_EQ(recorder.messages.size(), 1u);
    Translator().ClearTable(kInformationTable);
    EXPECT_EQ(Translator().GetTableSize(kInformationTable), 0u);
}

// Slot numbers come from macro files: no operation indexes a slot that is
// not there.
TEST_P(TablesTest, SlotsOutOfRange)
{
    ASSERT_TRUE(Load("groups.def"));
    CRegisterTranslator& t = Translator();
    // Slot 0 is loaded, so 1 is the first slot past the end of the definition table; -1 covers the
    // lower bound.
    for (std::int32_t slot : {-1, 1, 1000}) {
        EXPECT_EQ(t.GetDefinition(0, slot), nullptr) << slot;
        EXPECT_EQ(t.GetList(kDefinitionTable, slot), nullptr) << slot;
        EXPECT_EQ(t.GetList(kInformationTable, slot), nullptr) << slot;
        EXPECT_FALSE(t.CheckDefinition(slot)) << slot;
        EXPECT_EQ(t.ExportRecords(nullptr, 0, slot), 0u) << slot;
        EXPECT_EQ(t.FindItem(kDefinitionTable, 0x100, 0, slot), nullptr) << slot;
        EXPECT_FALSE(t.SendDefinition(slot)) << slot;
        EXPECT_FALSE(t.ReadDefinition(slot)) << slot;
        EXPECT_FALSE(t.SetHighAddress(0x2100, kDefinitionTable, slot)) << slot;
        // The cast turns -1 into 0xFFFFFFFF, which has to be refused like any other slot past the
        // end.
        EXPECT_FALSE(t.LoadMultiInfo(static_cast<std::uint32_t>(slot), 1, 0, "x", 0, 0)) << slot;
    }
    // A slot above the end would grow the table, but a negative one cannot and is refused.
    EXPECT_FALSE(t.LoadDefinition(Fixture("groups.def").c_str(), kDefinitionTable, -1));
    EXPECT_FALSE(t.SaveInfo("/tmp/never-written.def"));
}

TEST_P(TablesTest, FindItemAndHighAddress)
{
    CRegisterTranslator& t = Translator();
    ASSERT_TRUE(Load("same_bit.def"));
    EXPECT_STREQ(t.FindItem(kDefinitionTable, 0x100, 0, 0)->GetName(true), "LATER");
    // The third argument is part of the lookup: 0 finds an item at 0x100, 1 finds none at the same
    // address.
    EXPECT_EQ(t.FindItem(kDefinitionTable, 0x100, 1, 0), nullptr);

    ASSERT_TRUE(t.LoadDefinition(Fixture("groups.def").c_str(), kInformationTable, 2));
    EXPECT_TRUE(t.SetHighAddress(0x2301, kInformationTable, 2));
    IRegisterItemList& list = *t.GetList(kInformationTable, 2);
    // The new high half replaces address bits 16 to 31: 0x2301 over 0x0200 gives 0x23010200. The
    // index has to follow the change, or the lookup below would miss.
    EXPECT_EQ(list.GetAt(1)->GetAddress(0)->GetAddress(), 0x23010200u);
    EXPECT_STREQ(t.FindItem(kInformationTable, 0x23010200, 0, 2)->GetName(true), "B_ONLY");
    // Address bits 24..31 are no part of the index key.
    EXPECT_STREQ(t.FindItem(kInformationTable, 0x7F010200, 0, 2)->GetName(true), "B_ONLY");
    // Bit 16 differs from the stored address and does belong to the key, unlike the top byte
    // above.
    EXPECT_EQ(t.FindItem(kInformationTable, 0x23000200, 0, 2), nullptr);
    // The load into slot 2 made the table three slots long, so slot 3 is the first one missing.
    EXPECT_FALSE(t.SetHighAddress(0x2300, kInformationTable, 3));
}

TEST_P(TablesTest, FindInfoSlot)
{
    CRegisterTranslator& t = Translator();
    // With a first named slot of 5, named is 6: the first load fills slot 4 and leaves the table
    // just short of the named slots, the second one reaches past their start.
    const std::int32_t named = static_cast<std::int32_t>(GetParam().firstNamedSlot) + 1;
    EXPECT_EQ(t.FindInfoSlot(0, "name", 1), 0);
    // Slots up to the first named one: nothing found, no count yet.
    ASSERT_TRUE(t.LoadDefinition(Fixture("groups.def").c_str(), kInformationTable, named - 2));
    EXPECT_EQ(t.FindInfoSlot(0, "name", 1), 0);
    ASSERT_TRUE(t.LoadDefinition(Fixture("groups.def").c_str(), kInformationTable, named));
    EXPECT_TRUE(t.LoadMultiInfo(named, 3, 1, "other", 2, 0));
    EXPECT_TRUE(t.LoadMultiInfo(named, 3, 1, "name", 1, 1));
    EXPECT_EQ(t.GetList(kInformationTable, named) != nullptr, true);
    EXPECT_EQ(t.FindInfoSlot(0, "name", 1), named);
    // The last argument moves the result on by one slot for each step.
    EXPECT_EQ(t.FindInfoSlot(0, "name", 2), named + 1);
    EXPECT_TRUE(t.SetCombination(0, 1, 2, "a", "b"));
}

TEST_P(TablesTest, RecordsRoundTrip)
{
    RegisterRecord records[3] = {};
    const std::string longName(127, 'N');
    // 127 characters and the NUL fill the 128-byte field exactly, the longest name that can make
    // the round trip.
    std::memcpy(records[0].name, longName.c_str(), 128);
    records[0].value = 0x1234;
    records[0].value2 = 7;
    records[0].portions[0] = {0, 8, {}, 0x100};
    records[0].portions[1] = {0, 8, {}, 0x101};
    records[0].attributes = 0x3F;
    records[0].auxFlags = 3;
    // A name without its NUL, and a portion list ended by length 0.
    std::memset(records[1].name, 'X', 128);
    records[1].portions[0] = {1, 2, {}, 0x200};
    // portions[1] is still zero and ends the list, so this portion is not taken and the item has
    // one address.
    records[1].portions[2] = {0, 8, {}, 0x300};
    CRegisterItemList list;
    RecordsToList(records, 2, list);
    EXPECT_EQ(list.GetAt(1)->GetName(true), CString(std::string(128, 'X')));
    EXPECT_EQ(list.GetAt(1)->GetAddressCount(), 1u);
    // Without an output array the call just counts the records.
    EXPECT_EQ(ListToRecords(list, nullptr, 0), 2u);

    RegisterRecord back[3] = {};
    std::memcpy(back[1].name, "kept", 5);
    // Room for one record limits the result to 1, although the list holds two items.
    EXPECT_EQ(ListToRecords(list, back, 1), 1u);
    EXPECT_EQ(ListToRecords(list, back, 3), 2u);
    // The comparison covers the whole record, unused portions too, which is why both arrays start
    // zeroed.
    EXPECT_EQ(std::memcmp(&back[0], &records[0], sizeof(RegisterRecord)), 0);
    EXPECT_STREQ(back[1].name, "kept");  // 128 characters do not fit
    EXPECT_EQ(back[1].portions[1].bitLength, 0u);
}

TEST_P(TablesTest, CheckListWidths)
{
    RegisterRecord records[2] = {};
    records[0] = {"WIDE", 0xFFFFFFFF, 0, {{0, 8, {}, 1}, {0, 8, {}, 2}, {0, 8, {}, 3}, {0, 8, {}, 4}}, 0, 0};
    // One 8-bit portion holds values up to 0xFF, so 0x100 is one too large; WIDE has four
    // portions, 32 bits, and its 0xFFFFFFFF just fits.
    records[1] = {"NARROW", 0x100, 0, {{0, 8, {}, 5}}, 0, 0};
    CRegisterItemList list;
    RecordsToList(records, 2, list);
    MarkJournal();
    EXPECT_FALSE(Translator().CheckList(&list));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].kind, 6);
    EXPECT_TRUE(Translator().CheckItem(nullptr));
    EXPECT_TRUE(Translator().CheckItem(list.GetAt(0)));
    // Checking compares values with widths and causes no I2C traffic.
    for (const auto& line : Journal()) EXPECT_EQ(line.find("i2c"), std::string::npos);
}

REGISTER_TRANSLATOR_VARIANTS(TablesTest);

}  // namespace
}  // namespace reg::testing
