/*
 * Exercises the text and number exchanges on panels that live only in memory. A table of child
 * texts drives the way into an unsigned value, single tests cover the way back and the plain text
 * copy, and the last one leaves out the record, the panel or the child.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "winlayer/DataExchange.h"

namespace {

// Any number would do, as long as the child is added and looked up under the same one.
constexpr std::uint32_t kChild = 1010;

struct UnsignedCase
{
    const char* childText;
    std::uint32_t expected;  // the value starts at 5
};

class ExchangeUnsignedFromWindow : public ::testing::TestWithParam<UnsignedCase>
{
};

// No row has the text "5", so an expected 5 means that the text was refused and the starting value
// stayed.
TEST_P(ExchangeUnsignedFromWindow, stores_only_a_whole_decimal_number_within_int32)
{
    CWnd panel;
    // The child has to exist before the exchange, which does not add it.
    panel.FindOrAddChild(kChild)->SetWindowText(GetParam().childText);
    const CDataExchange exchange{1, &panel};
    std::uint32_t value = 5;
    ExchangeUnsigned(&exchange, kChild, value);
    EXPECT_EQ(value, GetParam().expected);
}

// The rows meet the int32 limit from both sides: 2147483647 is stored, 2147483648 is not. "0x10"
// stops at the x in base 10, and "-" holds no digit.
INSTANTIATE_TEST_SUITE_P(Table, ExchangeUnsignedFromWindow,
                         ::testing::Values(UnsignedCase{"17", 17}, UnsignedCase{"12x", 5},
                                           UnsignedCase{"4294967295", 5}, UnsignedCase{"2147483647", 2147483647u},
                                           UnsignedCase{"2147483648", 5}, UnsignedCase{"", 5}, UnsignedCase{" 17", 5},
                                           UnsignedCase{"17 ", 5}, UnsignedCase{"0x10", 5}, UnsignedCase{"-", 5},
                                           UnsignedCase{"-1", 0xFFFFFFFFu}));

TEST(ExchangeUnsigned, to_the_window_writes_the_value_as_unsigned_decimal)
{
    CWnd panel;
    CWnd* child = panel.FindOrAddChild(kChild);
    const CDataExchange exchange{0, &panel};
    // The largest 32-bit value would come out as "-1" if it were formatted as signed.
    std::uint32_t value = 4294967295u;
    ExchangeUnsigned(&exchange, kChild, value);
    EXPECT_EQ(child->GetWindowText(), "4294967295");
}

TEST(ExchangeText, copies_between_a_window_and_the_panel_child)
{
    CWnd panel;
    CWnd* child = panel.FindOrAddChild(kChild);
    CWnd member;
    member.SetWindowText("to the child");
    const CDataExchange toWindows{0, &panel};
    ExchangeText(&toWindows, kChild, member);
    EXPECT_EQ(child->GetWindowText(), "to the child");

    child->SetWindowText("from the child");
    const CDataExchange fromWindows{1, &panel};
    ExchangeText(&fromWindows, kChild, member);
    EXPECT_EQ(member.GetWindowText(), "from the child");
}

TEST(Exchange, a_missing_record_panel_or_child_does_nothing)
{
    CWnd panel;
    CWnd member;
    member.SetWindowText("kept");
    std::uint32_t value = 5;
    const CDataExchange noPanel{1, nullptr};
    const CDataExchange noChild{1, &panel};
    // The three pointers reach the three ways of finding no child: no record, no panel, and a
    // panel without that child. The cast gives the list a single element type.
    for (const CDataExchange* exchange : {static_cast<const CDataExchange*>(nullptr), &noPanel, &noChild}) {
        ExchangeText(exchange, kChild, member);
        ExchangeUnsigned(exchange, kChild, value);
    }
    const CDataExchange toMissing{0, &panel};
    ExchangeText(&toMissing, kChild, member);
    ExchangeUnsigned(&toMissing, kChild, value);
    EXPECT_EQ(member.GetWindowText(), "kept");
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(panel.FindChild(kChild), nullptr);  // an exchange never adds a child
}

}  // namespace
