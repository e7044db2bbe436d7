/*
 * Exercises register items: what they show when hidden, how a value is split over address
 * portions, and how value texts are parsed and written back. Many cases build an item through
 * Register and hand it to free rule functions, which spread the value over the portions in the
 * order they were added. The unscoped ::CRegisterItem and ::CRegisterAddress are a separate, more
 * lenient form next to the ones in reg.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "regmodel/RegisterItem.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/VoltageItem.h"

namespace {

// Portions get consecutive addresses from 0x100, each starting at bit 0, so widths {8, 4} give an
// item of 12 bits and {} one without portions.
reg::CRegisterItem Register(std::initializer_list<std::uint8_t> widths, std::uint32_t kind = reg::kRegisterLine)
{
    reg::CRegisterItem item;
    item.SetKind(kind);
    std::uint32_t address = 0x100;
    for (const std::uint8_t width : widths) item.AddAddress(reg::CRegisterAddress(address++, 0, width));
    return item;
}

TEST(RegisterItemTest, HiddenItemsShowReserveUnlessRaw)
{
    for (const std::uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u}) {
        reg::CRegisterItem item;
        item.SetKind(kind);
        item.SetName("GAIN");
        item.SetComment("note");
        item.AddText("bit 0");
        const bool hidden = kind == reg::kRegisterLine || kind == reg::kVoltageRegisterLine;
        EXPECT_EQ(item.GetName(false), hidden ? "Reserve" : "GAIN") << kind;
        EXPECT_EQ(item.GetComment(false), hidden ? "" : "note") << kind;
        EXPECT_EQ(item.GetTextCount(false), hidden ? 0u : 1u) << kind;
        EXPECT_EQ(item.GetText(false, 0), hidden ? "" : "bit 0") << kind;
        EXPECT_EQ(item.GetName(true), "GAIN");
        EXPECT_EQ(item.GetComment(true), "note");
        EXPECT_EQ(item.GetText(true, 0), "bit 0");
        EXPECT_EQ(item.GetText(true, 1), "");
        item.SetAttribute(reg::kVisible);
        EXPECT_EQ(item.GetName(false), "GAIN");
    }
}

TEST(RegisterItemTest, ValueFits)
{
    struct Case
    {
        reg::CRegisterItem item;
        std::uint32_t value;
        bool fits;
    };
    // The widths add up to the limit: {8, 4} holds 12 bits, so 0xABC fits and 0x1ABC, which needs
    // 13, does not. A register without portions holds just 0, while address-high, wait and comment
    // lines are not measured by their widths.
    const Case cases[] = {
        {Register({}), 0, true},
        {Register({}), 1, false},
        {Register({8, 4}), 0xABC, true},
        {Register({8, 4}), 0x1ABC, false},
        {Register({8, 8, 8, 8}), 0xFFFFFFFF, true},
        {Register({8}, reg::kAddressHighLine), 0xFFFF, true},
        {Register({}, reg::kWaitLine), 7, true},
        {Register({}, reg::kCommentLine), 7, true},
    };
    for (const Case& c : cases) {
        reg::CRegisterItem item = c.item;
        EXPECT_EQ(reg::ValueFits(item, c.value), c.fits) << c.value;
        EXPECT_EQ(item.SetValue(c.value), c.fits);
        // A value that does not fit is stored all the same: SetValue returns false but does not
        // keep the old one.
        EXPECT_EQ(item.GetValue(), c.value);
    }
}

TEST(RegisterItemTest, PortionsTakeTheValueFromTheLeastSignificantBitsUp)
{
    reg::CRegisterItem item = Register({8, 4});
    item.GetAddress(1)->SetBitPosition(2);
    // The first portion takes the low 8 bits, 0xBC; the second takes the next 4, 0xA, and moves
    // them to its bit position 2, giving 0x28 under the mask 0x3C.
    EXPECT_EQ(reg::ExtractPortion(item, 0xABC, 0), 0xBC);
    EXPECT_EQ(reg::ExtractPortion(item, 0xABC, 1), 0xA << 2);
    EXPECT_EQ(reg::FieldMask(*item.GetAddress(1)), 0x3C);
    EXPECT_EQ(reg::ExtractPortion(item, 0xABC, 2), 0);
}

TEST(RegisterItemTest, UnvalidatedPortionsNeverShiftBy32OrMore)
{
    // The older form takes every portion as given.
    ::CRegisterItem item;
    // Lengths add up to the offset of the next portion, so 200 puts the third at 208. Shifting a
    // 32-bit value by 32 or more is undefined in C++, so such offsets must be caught before the
    // shift.
    item.AddAddress(::CRegisterAddress(0x10, 0, 200));
    item.AddAddress(::CRegisterAddress(0x11, 9, 8));
    item.AddAddress(::CRegisterAddress(0x12, 0, 8));
    ASSERT_EQ(item.GetAddress(0)->GetBitLength(), 200);
    EXPECT_EQ(reg::ExtractPortion(item, 0x1FF, 0), 0xFF);    // length 8 or more: the whole byte
    EXPECT_EQ(reg::ExtractPortion(item, 0xFFFFFFFF, 1), 0);  // position 9: nothing in the byte
    EXPECT_EQ(reg::ExtractPortion(item, 0xFFFFFFFF, 2), 0);  // offset 208: shifted out
    EXPECT_EQ(reg::FieldMask(*item.GetAddress(0)), 0xFF);
    EXPECT_EQ(reg::FieldMask(*item.GetAddress(1)), 0);
    EXPECT_TRUE(reg::ValueFits(item, 0xFFFFFFFF));
}

TEST(RegisterItemTest, ValueTexts)
{
    struct Case
    {
        const char* text;
        std::uint32_t value;
        std::vector<std::size_t> attributes;
    };
    // Trailing letters set attributes, and the rest is a number or a product with an optional sum:
    // 2.5*4+1 gives 11. Factors that are no numbers count as 0, so x*y+3 gives 3, and a plain
    // number too large for 32 bits stops at 0xFFFFFFFF.
    const Case cases[] = {
        {"0Ahw", 10, {reg::kWriteOnly, reg::kHexadecimal}},
        {"rw", 0, {reg::kReadOnly}},
        {"2.5*4+1", 11, {}},
        {"1.25*3", 4, {}},  // no "+": c = 0, floor(3.75 + 0.5)
        {"-1s", 0xFF, {reg::kSigned}},  // read in the item's 8 bits
        {"-129s", 0xFFFFFF7F, {reg::kSigned}},  // outside them: too wide, refused when sent
        {"7us", 7, {reg::kSigned}},
        {"12u", 12, {reg::kUnsigned}},
        {"4294967296", 0xFFFFFFFF, {}},
        {"1e300*1e300+5", 0, {}},    // not finite
        {"-3*1+0", 0xFFFFFFFD, {}},  // low 32 bits of -3
        {"x*y+3", 3, {}},
    };
    for (const Case& c : cases) {
        reg::CRegisterItem item = Register({8});
        EXPECT_TRUE(reg::ParseValueText(item, c.text)) << c.text;
        EXPECT_EQ(item.GetValue(), c.value) << c.text;
        for (std::size_t bit = 0; bit < reg::kAttributeCount; ++bit) {
            const bool expected = std::find(c.attributes.begin(), c.attributes.end(), bit) != c.attributes.end();
            EXPECT_EQ(item.TestAttribute(bit), expected) << c.text << " bit " << bit;
        }
    }
}

TEST(RegisterItemTest, FormatValueText)
{
    struct Case
    {
        std::initializer_list<std::uint8_t> widths;
        std::vector<std::size_t> attributes;
        std::uint32_t value;
        const char* text;
    };
    // A signed value that fits is read in the width of the field: 15 in 4 bits is 15 - 16 = -1. A
    // 1-bit field is the exception and is written as 1.
    const Case cases[] = {
        {{4}, {reg::kSigned}, 15, "-1s"},
        {{4}, {reg::kSigned}, 7, "7s"},
        {{1}, {reg::kSigned}, 1, "1s"},
        {{4}, {reg::kSigned}, 0xFFFFFFFF, "-1s"},  // "-1s" read back is saved as "-1s"
        {{}, {reg::kSigned}, 0xFFFFFFFF, "-1s"},   // no portions count as 32 bits
        // Too wide for the field: written whole, so it comes back too wide.
        {{8}, {reg::kSigned}, 0xFFFFFF7F, "-129s"},
        {{4}, {reg::kSigned}, 0xFFFFFFF7, "-9s"},
        {{8}, {reg::kSigned}, 300, "300s"},
        {{8}, {reg::kHexadecimal, reg::kWriteOnly}, 0x1F, "1Fhw"},
        {{8}, {reg::kUnsigned, reg::kReadOnly}, 5, "5ur"},
        {{8}, {}, 200, "200"},
    };
    for (const Case& c : cases) {
        reg::CRegisterItem item = Register(c.widths);
        for (const std::size_t bit : c.attributes) item.SetAttribute(bit);
        item.SetValue(c.value);
        EXPECT_EQ(reg::FormatValueText(item), c.text);
    }
    reg::CRegisterItem wait;
    wait.SetKind(reg::kWaitLine);
    EXPECT_EQ(reg::FormatValueText(wait), "");
}

// The round trip must be stable: -1s is stored as the field's four bits, 15, and written as -1s
// again. Had the parser kept 0xFFFFFFFF, ValueFits would refuse it.
TEST(RegisterItemTest, SignedTextSurvivesASaveAndFits)
{
    reg::CRegisterItem item = Register({4});
    ASSERT_TRUE(reg::ParseValueText(item, "-1s"));
    EXPECT_EQ(item.GetValue(), 15u);
    EXPECT_TRUE(reg::ValueFits(item, item.GetValue()));
    EXPECT_EQ(reg::ExtractPortion(item, item.GetValue(), 0), 15);
    const CString saved = reg::FormatValueText(item);
    reg::CRegisterItem again = Register({4});
    ASSERT_TRUE(reg::ParseValueText(again, saved));
    EXPECT_EQ(again.GetValue(), 15u);
    EXPECT_EQ(reg::FormatValueText(again), "-1s");
}

// What is left after the letters must be wholly a number in its base; the
// item keeps its value otherwise.
TEST(RegisterItemTest, ValueTextsThatAreNoNumberAreRefused)
{
    // Without a lower-case h the text is read as decimal, so 0x1A and 0AH fail; 1Gh is read as
    // hexadecimal, but G is no such digit.
    for (const char* text : {"0x1A", "1,5", "12O", "0AH", "1Gh", "-", "--1", "1-"}) {
        reg::CRegisterItem item = Register({8});
        item.SetValue(3);
        EXPECT_FALSE(reg::ParseValueText(item, text)) << text;
        EXPECT_EQ(item.GetValue(), 3u) << text;
    }
}

TEST(RegisterItemTest, AddAddressValidatesThroughTheInterface)
{
    const reg::CRegisterAddress portion(0x1234, 9, 3);
    reg::CRegisterItem item;
    // Through the interface the portion is checked: position 9 lies outside 0 to 7, so the length
    // becomes 0 while the position stays 9.
    item.AddAddress(static_cast<const reg::IRegisterAddress&>(portion));
    item.AddAddress(portion);  // the item's own form copies unvalidated
    EXPECT_EQ(item.GetAddress(0)->GetBitPosition(), 9);
    EXPECT_EQ(item.GetAddress(0)->GetBitLength(), 0);
    EXPECT_EQ(item.GetAddress(1)->GetBitLength(), 3);
    EXPECT_EQ(item.GetAddress(2), nullptr);
    reg::CRegisterAddress set;
    EXPECT_FALSE(set.Set(1, 8, 4));
    EXPECT_EQ(set.GetBitLength(), 0);
    // Position and length are checked each on its own: 7 and 8 are both in range, though together
    // they reach past bit 7.
    EXPECT_TRUE(set.Set(1, 7, 8));
    EXPECT_FALSE(set.SetBitLength(9));
    // False reports the length as out of range, yet 9 has been stored.
    EXPECT_EQ(set.GetBitLength(), 9);
}

TEST(RegisterItemTest, FlagNumbersOutOfRangeThrow)
{
    reg::CRegisterItem item;
    const auto expectBad = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid bitset<N> position");
        }
    };
    expectBad([&] { item.TestAttribute(7); });
    expectBad([&] { item.SetAttribute(7); });
    expectBad([&] { item.ResetAttribute(99); });
    expectBad([&] { item.TestAuxFlag(5); });
    expectBad([&] { item.SetAuxFlag(5); });
    expectBad([&] { item.ResetAuxFlag(5); });
    reg::CVoltageItem voltage;
    expectBad([&] { voltage.SetFlag(6); });
    expectBad([&] { voltage.TestFlag(6); });
    item.SetAuxFlag(4);
    EXPECT_TRUE(item.TestAuxFlag(4));
}

// The portions hold 12 bits, enough for the value 800, which at a scale of 400 reads as 800 / 400
// = 2.0 V.
reg::CRegisterItem VoltageRegister(const char* comment, std::uint32_t value)
{
    reg::CRegisterItem item = Register({8, 4}, reg::kVoltageRegisterLine);
    item.SetName("VDD");
    item.SetComment(comment);
    item.SetValue(value);
    return item;
}

TEST(RegisterItemTest, CopiesDeepCopyTheVoltageItem)
{
    reg::CRegisterItem item = VoltageRegister("# VDD 1.0 3.3 400 0", 800);
    ASSERT_TRUE(reg::CreateVoltageItem(item));
    // If the copy shared the voltage item, setting 3.0 V on it would show up in the original as
    // well.
    reg::CRegisterItem copy = item;
    copy.GetVoltageItem()->SetVoltage(3.0);
    EXPECT_EQ(item.GetVoltageItem()->GetVoltage(), 2.0);
    reg::CRegisterItem assigned;
    assigned = item;
    assigned.GetVoltageItem()->SetVoltage(1.5);
    EXPECT_EQ(item.GetVoltageItem()->GetVoltage(), 2.0);
    // Through the interface: copied raw, the voltage item built anew.
    item.GetVoltageItem()->SetVoltage(3.1);
    item.SetSourceText("VDD 800 0100 0 8 0101 0 4");
    // The rebuilt voltage comes from the comment and the register value, 800 / 400 = 2.0 V, so the
    // 3.1 V set on the source is not carried over, nor is the source text.
    const reg::CRegisterItem rebuilt(static_cast<const reg::IRegisterItem&>(item));
    EXPECT_EQ(rebuilt.GetVoltageItem()->GetVoltage(), 2.0);
    EXPECT_TRUE(rebuilt.GetSourceText().IsEmpty());
    EXPECT_EQ(rebuilt.GetName(true), "VDD");
    EXPECT_EQ(rebuilt.GetAddressCount(), 2u);
    reg::CRegisterItem other;
    other.SetKind(reg::kRegisterLine);
    other.SetVoltage(std::make_shared<reg::CVoltageItem>());
    EXPECT_EQ(other.GetVoltageItem(), nullptr);  // only kind 2 shows one
}

// The older form accepts what the one in reg refuses, such as 0xFFFF without portions or bit
// position 12, but it still hides the name of a register line that is not visible.
TEST(OlderRegisterItemTest, AlwaysARegisterAndEveryValueAccepted)
{
    ::CRegisterItem item;
    EXPECT_TRUE(item.IsRegister());
    EXPECT_TRUE(item.SetValue(0xFFFF));
    EXPECT_EQ(item.GetVoltageItem(), nullptr);
    EXPECT_EQ(item.GetAddress(0), nullptr);  // out of range gives null
    item.SetKind(reg::kRegisterLine);
    item.SetName("R");
    EXPECT_EQ(item.GetName(false), "Reserve");
    ::CRegisterAddress portion;
    EXPECT_TRUE(portion.SetBitPosition(12));
    EXPECT_TRUE(portion.SetBitLength(0));
}

}  // namespace
