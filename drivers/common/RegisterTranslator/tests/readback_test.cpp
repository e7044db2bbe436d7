#include <gtest/gtest.h>

#include "regmodel/VoltageItem.h"
#include "translator_fixture.h"

namespace reg::testing {
namespace {

using Lines = std::vector<std::string>;

class ReadBackTest : public TranslatorTest
{
};

// Two portions of one register in one transfer, least significant first;
// bytes read for one item serve the next; write-only items stay untouched.
TEST_P(ReadBackTest, ItemsFromTheirBytes)
{
    ASSERT_TRUE(Load("readback.def"));
    const std::uint8_t bytes[4] = {0x34, 0x12, 0x77, 0x99};
    Board().set_register(0x100, bytes);
    IRegisterItem& wide = *Definition().GetAt(0);
    IRegisterItem& writeOnly = *Definition().GetAt(2);
    writeOnly.SetValue2(0xAB);
    MarkJournal();
    EXPECT_TRUE(Translator().ReadDefinition(0));
    EXPECT_EQ(Journal(),
              (Lines{"note board open", "note board check", I2c("read", 0x100, "3412"), I2c("read", 0x102, "77")}));
    EXPECT_EQ(wide.GetValue2(), 0x1234u);
    EXPECT_FALSE(wide.TestAuxFlag(1));
    EXPECT_TRUE(wide.TestAuxFlag(2));
    EXPECT_EQ(Definition().GetAt(1)->GetValue2(), 0x77u);
    EXPECT_EQ(writeOnly.GetValue2(), 0xABu);
    EXPECT_FALSE(writeOnly.TestAuxFlag(1));
    EXPECT_EQ(recorder.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 0}, {3, 1}, {3, 2}}));

    // A byte read for an earlier item is not read again.
    RegisterRecord records[2] = {};
    records[0] = {"LOW", 0, 0, {{0, 4, {}, 0x100}}, 0, 0};
    records[1] = {"HIGH", 0, 0, {{4, 4, {}, 0x100}, {0, 8, {}, 0x101}}, 0, 0};
    MarkJournal();
    EXPECT_TRUE(Translator().ReadRecords(records, 2));
    EXPECT_EQ(Journal(),
              (Lines{"note board open", "note board check", I2c("read", 0x100, "34"), I2c("read", 0x101, "12")}));
    EXPECT_EQ(records[0].value2, 0x4u);
    EXPECT_EQ(records[1].value2, 0x123u);
    EXPECT_EQ(records[1].auxFlags, 2u);
}

TEST_P(ReadBackTest, FailureLeavesLaterItemsWaiting)
{
    ASSERT_TRUE(Load("groups.def"));
    Board().add_i2c_fault(sim::i2c_fault::to_range(static_cast<std::uint16_t>(Slave()), 0x200, 0x200));
    EXPECT_FALSE(Translator().ReadDefinition(0));
    EXPECT_TRUE(Definition().GetAt(0)->TestAuxFlag(2));
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(Definition().GetAt(i)->TestAuxFlag(1)) << i;
        EXPECT_FALSE(Definition().GetAt(i)->TestAuxFlag(2)) << i;
    }
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_FALSE(Translator().ReadItem(nullptr));
    EXPECT_FALSE(Translator().ReadList(nullptr));
}

// An item whose bytes span more than one transfer is read in runs of its
// own bytes, each of at most 255 bytes.
TEST_P(ReadBackTest, WideSpanInPieces)
{
    RegisterRecord record = {"FAR", 0, 0, {{0, 8, {}, 0x100}, {0, 8, {}, 0x300}}, 0, 0};
    Board().set_register_value(0x100, 0x11, 1);
    Board().set_register_value(0x300, 0x22, 1);
    EXPECT_TRUE(Translator().ReadRecords(&record, 1));
    EXPECT_EQ(Journal(),
              (Lines{"note board open", "note board check", I2c("read", 0x100, "11"), I2c("read", 0x300, "22")}));
    EXPECT_EQ(record.value2, 0x2211u);
}

TEST_P(ReadBackTest, VoltageBackConversion)
{
    ASSERT_TRUE(Load("voltage_one.def"));
    Board().set_register_value(0xC00001, 800, 2);
    Adjuster().m_valid = true;
    Adjuster().m_entries[0] = {1.02, 0.01};
    EXPECT_TRUE(Translator().ReadDefinition(0));
    // 2.0 V measured as 1.02 * 2.0 + 0.01 = 2.05 V, code 820.
    EXPECT_EQ(Definition().GetAt(0)->GetValue2(), 820u);
}

REGISTER_TRANSLATOR_VARIANTS(ReadBackTest);

}  // namespace
}  // namespace reg::testing
