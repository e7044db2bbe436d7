/*
 * Checks how the register table splits a field into one (lsb, length) record per byte, which
 * additions it refuses, and what its lookups answer for a byte or a bit range. Each test fills a
 * fresh table through Add, so no state passes from one test to another. PartsOf reads the stored
 * records back for the encoding cases, while later tests ask the table itself. The last test draws
 * random fields and compares the table with a plain set of taken bits.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "kite1usb/SensorRegInfoTable.h"

namespace {

using Part = std::tuple<std::uint16_t, int, int>;  // address, lsb, length of one record

// Keeps the order of the map and its record lists, so an expected list must name its parts in that
// order, 0x1000 before 0x1001.
std::vector<Part> PartsOf(const CSensorRegInfoTable& table)
{
    std::vector<Part> parts;
    for (const auto& [address, records] : table.GetAddressMap()) {
        for (const auto& record : records) parts.emplace_back(address, record.lsb, record.length);
    }
    return parts;
}

// Hands back AddField's own answer, so a caller can expect a refusal as well as a success. An lsb
// of 8 or a length of -3 survives the narrowing casts and reaches the table as given. The defaults
// make a read/write field stored LSB first.
bool Add(CSensorRegInfoTable& table, std::uint16_t address, int lsb, int length, std::uint32_t access = 2,
         int msbFirst = 0, const std::string& name = "field")
{
    return table.AddField(address, name, static_cast<std::uint8_t>(lsb), static_cast<std::int8_t>(length), access, 1,
                          "function\\ndescription", static_cast<std::int8_t>(msbFirst));
}

// The sign of a part's length tells which bits of the byte it takes. Positive runs from lsb
// upwards, stopping at bit 7 if the field goes on; negative runs from bit 0 up to lsb; zero, with
// lsb 255, is a whole byte. In a split field the magnitude is the length of the whole field, not
// the bits in this byte.
struct EncodingCase
{
    int lsb, length, msbFirst;
    std::vector<Part> parts;
};

class ByteParts : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(ByteParts, RecordsDescribeEachByteOfTheField)
{
    CSensorRegInfoTable table;
    ASSERT_TRUE(Add(table, 0x1000, GetParam().lsb, GetParam().length, 2, GetParam().msbFirst));
    EXPECT_EQ(PartsOf(table), GetParam().parts);
}

// Example: 20 bits from bit 2 end at bit 21. The first byte holds bits 2..7 as (2, 20), the middle
// one is (255, 0), and the last ends at 21 % 8 = 5, hence (5, -20); 6 + 8 + 6 = 20 bits. msbFirst
// reverses the order of the parts over the addresses and leaves a field within one byte unchanged.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ByteParts,
    testing::Values(EncodingCase{0, 8, 0, {{0x1000, 0, 8}}}, EncodingCase{2, 3, 1, {{0x1000, 2, 3}}},
                    EncodingCase{0, 12, 0, {{0x1000, 0, 12}, {0x1001, 3, -12}}},
                    EncodingCase{0, 12, 1, {{0x1000, 3, -12}, {0x1001, 0, 12}}},
                    EncodingCase{4, 8, 0, {{0x1000, 4, 8}, {0x1001, 3, -8}}},
                    EncodingCase{4, 8, 1, {{0x1000, 3, -8}, {0x1001, 4, 8}}},
                    EncodingCase{2, 20, 0, {{0x1000, 2, 20}, {0x1001, 255, 0}, {0x1002, 5, -20}}},
                    EncodingCase{0, 20, 1, {{0x1000, 3, -20}, {0x1001, 255, 0}, {0x1002, 0, 20}}}));

TEST(SensorRegInfoTable, FieldOverlappingADefinedBitIsRefused)
{
    CSensorRegInfoTable table;
    EXPECT_TRUE(Add(table, 0x20, 0, 4));
    EXPECT_TRUE(Add(table, 0x20, 4, 4));
    EXPECT_FALSE(Add(table, 0x20, 3, 1));
    EXPECT_FALSE(Add(table, 0x1F, 4, 8)) << "reaches bit 3 of 0x20";
    EXPECT_EQ(table.GetFields(0x20)->size(), 2u);
    // A refused field leaves nothing behind, not even in 0x1F, where its first four bits were
    // free.
    EXPECT_EQ(table.GetFields(0x1F), nullptr);
}

TEST(SensorRegInfoTable, MsbFirstBytesAreComparedInTheirOwnOrder)
{
    CSensorRegInfoTable table;
    ASSERT_TRUE(Add(table, 0x40, 0, 12, 2, 1));  // 0x40 bits 0..3, 0x41 whole
    // The low address holds the field's top four bits as (3, -12), so bit 0 is taken and bits 4..7
    // are free. The part at 0x41 is (0, 12), which covers that byte up to bit 7.
    EXPECT_FALSE(Add(table, 0x40, 0, 1));
    EXPECT_TRUE(Add(table, 0x40, 4, 4));
    EXPECT_FALSE(Add(table, 0x41, 7, 1));
}

TEST(SensorRegInfoTable, FieldsOutsideTheModelAreRefused)
{
    CSensorRegInfoTable table;
    EXPECT_FALSE(Add(table, 0xFFFF, 4, 8)) << "would wrap onto 0x0000";
    // 24 bits need three bytes, and the third would be 0x10000.
    EXPECT_FALSE(Add(table, 0xFFFE, 0, 24));
    EXPECT_FALSE(Add(table, 0x10, 8, 1));
    EXPECT_FALSE(Add(table, 0x10, 0, 0));
    EXPECT_FALSE(Add(table, 0x10, 0, -3));
    EXPECT_TRUE(table.GetAddressMap().empty());
    // These two fit exactly, the second ending at 0xFFFE. They would be refused if the calls above
    // had left bits taken.
    EXPECT_TRUE(Add(table, 0xFFFF, 0, 8));
    EXPECT_TRUE(Add(table, 0xFFFD, 0, 16));
}

TEST(SensorRegInfoTable, ByNameHoldsTheFieldWithItsFirstAddress)
{
    CSensorRegInfoTable table;
    ASSERT_TRUE(Add(table, 0x300, 0, 12, 0, 1, "EXPOSURE"));
    const auto* record = table.FindByName("EXPOSURE");
    ASSERT_NE(record, nullptr);
    // MSB first puts the field's bit 0 in 0x301, yet the record keeps the lowest address.
    EXPECT_EQ(record->address, 0x300);
    EXPECT_EQ(record->access, 0u);
    // The text holds a backslash and an n, not a line break, and comes back unconverted.
    EXPECT_EQ(record->text, "function\\ndescription");
    EXPECT_EQ(table.FindByName("GAIN"), nullptr);
    EXPECT_TRUE(table.Clear());
    EXPECT_EQ(table.FindByName("EXPOSURE"), nullptr);
    EXPECT_TRUE(table.GetAddressMap().empty());
}

struct FindCase
{
    std::uint16_t address;
    int lsb, length;
    int expectedLsb;  // -1: no record found
};

TEST(SensorRegInfoTable, FindFieldMatchesTheFirstRecordSharingABit)
{
    CSensorRegInfoTable table;
    ASSERT_TRUE(Add(table, 0x10, 0, 4));
    ASSERT_TRUE(Add(table, 0x10, 4, 2));
    ASSERT_TRUE(Add(table, 0x20, 0, 12, 2, 1));  // 0x20 (3, -12), 0x21 (0, 12)
    ASSERT_TRUE(Add(table, 0x30, 0, 20));        // 0x31 whole byte
    // Queries use the encoding of the stored parts: (3, -4) asks for bits 0..3 and (255, 0) for
    // the whole byte, which also touches the record at lsb 4 but finds the one at 0 first. Bits 6
    // and 7 of 0x10 belong to no field. An lsb of 9 matches the whole-byte record of 0x31 and
    // nothing at 0x10.
    const FindCase cases[] = {{0x10, 0, 4, 0},   {0x10, 2, 1, 0},  {0x10, 5, 1, 4},   {0x10, 6, 2, -1},
                              {0x10, 255, 0, 0}, {0x10, 3, -4, 0}, {0x11, 0, 1, -1},  {0x20, 0, 12, 3},
                              {0x20, 4, 8, 3},   {0x21, 0, 12, 0}, {0x31, 7, 1, 255}, {0x31, 9, 1, 255},
                              {0x10, 9, 1, -1}};
    for (const auto& c : cases) {
        const auto* record =
            table.FindField(c.address, static_cast<std::uint8_t>(c.lsb), static_cast<std::int8_t>(c.length));
        SCOPED_TRACE(testing::Message() << std::hex << c.address << std::dec << " " << c.lsb << " " << c.length);
        if (c.expectedLsb < 0) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->lsb, c.expectedLsb);
        }
    }
}

TEST(SensorRegInfoTable, AccessDecidesReadableAndWritableBits)
{
    CSensorRegInfoTable table;
    ASSERT_TRUE(Add(table, 0x50, 0, 4, 1));  // write only
    ASSERT_TRUE(Add(table, 0x51, 0, 8, 0));  // read only
    ASSERT_TRUE(Add(table, 0x52, 0, 4, 2));  // read/write
    ASSERT_TRUE(Add(table, 0x52, 4, 4, 0));
    ASSERT_TRUE(Add(table, 0x53, 0, 8, 255));  // not connected
    ASSERT_TRUE(Add(table, 0x60, 4, 8, 2));    // 0x60 bits 4..7, 0x61 bits 0..3

    EXPECT_FALSE(table.IsReadable(0x50));
    EXPECT_TRUE(table.IsReadable(0x51));
    EXPECT_FALSE(table.IsReadable(0x53));
    EXPECT_FALSE(table.IsReadable(0x70));

    // Starts non-zero to show that the mask is written even when the answer is false.
    std::uint8_t mask = 0xAA;
    EXPECT_FALSE(table.GetWritableMask(0x51, &mask));
    EXPECT_EQ(mask, 0);
    EXPECT_TRUE(table.GetWritableMask(0x50, &mask));
    EXPECT_EQ(mask, 0x0F);
    EXPECT_TRUE(table.GetWritableMask(0x52, &mask));
    EXPECT_EQ(mask, 0x0F);

    EXPECT_TRUE(table.IsWritable(0x52, 0, 4));
    // Bits 2..5 include the read-only bits 4 and 5, and a range is writable only if all its bits
    // are.
    EXPECT_FALSE(table.IsWritable(0x52, 2, 4));
    EXPECT_FALSE(table.IsWritable(0x51, 0, 8));
    EXPECT_TRUE(table.IsWritable(0x60, 4, 8));
    EXPECT_FALSE(table.IsWritable(0x60, 4, 12)) << "0x61 bits 4..7 are not defined";
    EXPECT_FALSE(table.IsWritable(0xFFFF, 4, 8));
}

// Random non-overlapping fields: each accepted field leaves its bits taken,
// and its bytes hold exactly as many bits as its length.
TEST(SensorRegInfoTable, RandomFieldsTakeExactlyTheirBits)
{
    // The fixed seed draws the same fields on each run, so a failure can be repeated.
    std::mt19937 random(29);
    for (int round = 0; round < 20; ++round) {
        CSensorRegInfoTable table;
        std::set<std::pair<int, int>> taken;  // (address, bit)
        for (int n = 0; n < 60; ++n) {
            const auto address = static_cast<std::uint16_t>(0x100 + random() % 16);
            const int lsb = static_cast<int>(random() % 8);
            const int length = 1 + static_cast<int>(random() % 24);
            const int msbFirst = static_cast<int>(random() % 2);
            bool overlaps = false;
            std::vector<std::pair<int, int>> bits;
            // Example: lsb 6 and length 12 end at bit 17, giving 17 / 8 + 1 = 3 bytes. Bit 6 then
            // lies at address + 2 when MSB comes first, and at address otherwise.
            const int count = (lsb + length - 1) / 8 + 1;
            for (int b = lsb; b < lsb + length; ++b) {
                const int byte = b / 8;
                const int at = address + (msbFirst ? count - 1 - byte : byte);
                bits.emplace_back(at, b % 8);
                overlaps = overlaps || taken.count(bits.back());
            }
            const bool mixesOrder = [&] {
                for (int i = 0; i < count; ++i) {
                    const auto* records = table.GetFields(static_cast<std::uint16_t>(address + i));
                    if (records && records->front().msbFirst != msbFirst && count > 1) return true;
                }
                return false;
            }();
            if (mixesOrder) continue;  // bytes shared by fields of both orders are compared as the first one says
            ASSERT_EQ(Add(table, address, lsb, length, 2, msbFirst), !overlaps);
            if (!overlaps) taken.insert(bits.begin(), bits.end());
        }
        std::set<std::pair<int, int>> described;
        for (const auto& [address, records] : table.GetAddressMap()) {
            for (const auto& record : records) {
                for (int bit = 0; bit < 8; ++bit) {
                    // A positive length may run past the byte; the loop's bound of 8 cuts it off
                    // there.
                    const bool inPart = record.length > 0   ? bit >= record.lsb && bit < record.lsb + record.length
                                        : record.length < 0 ? bit <= record.lsb
                                                            : true;
                    if (inPart) {
                        EXPECT_TRUE(described.insert({address, bit}).second) << "a bit described twice";
                    }
                }
            }
        }
        // Equality catches bits the table lost as well as bits a refused field left behind.
        EXPECT_EQ(described, taken);
    }
}

}  // namespace
