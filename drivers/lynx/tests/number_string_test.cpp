/*
 * Checks lynx::IsNumberString and lynx::ReadNumberString against one table, so that both agree on
 * which texts are numbers.
 */
#include "lynx/NumberString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct NumberCase
{
    const char* text;
    // Empty where the text must be refused. That differs from 0, which "0x" and "08" give as
    // accepted texts.
    std::optional<std::uint32_t> value;
};

class NumberStringTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(NumberStringTest, ReadsTheValueOfNumberStringsOnly)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(lynx::IsNumberString(c.text), c.value.has_value());
    EXPECT_EQ(lynx::ReadNumberString(c.text), c.value);
}

// The refused texts include the empty string, a space on either side, a minus sign and the capital
// prefix 0X, while hexadecimal digits may be small letters, as in 0xff.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberStringTest,
    ::testing::Values(NumberCase{"0", 0u}, NumberCase{"1234", 1234u}, NumberCase{"0x3170", 0x3170u},
                      NumberCase{"0xff", 0xFFu}, NumberCase{"0x", 0u},
                      // A leading zero is octal; the digit 8 ends an octal number.
                      NumberCase{"010", 8u}, NumberCase{"08", 0u},
                      // Values saturate at 32 bits.
                      NumberCase{"4294967296", 0xFFFFFFFFu}, NumberCase{"0x123456789", 0xFFFFFFFFu},
                      NumberCase{"10x5", std::nullopt}, NumberCase{"0xG1", std::nullopt}, NumberCase{"", std::nullopt},
                      NumberCase{" 12", std::nullopt}, NumberCase{"12 ", std::nullopt}, NumberCase{"-1", std::nullopt},
                      NumberCase{"0X10", std::nullopt}, NumberCase{"abc", std::nullopt}));

}  // namespace
