// The field helpers of the header tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IcfText.h"

namespace {

TEST(IcfText, split_trims_each_field_and_drops_empty_ones)
{
    // The commas cut this text into five pieces, of which the empty one and the one holding a
    // single blank are dropped, so positions in the result count only the fields that hold text.
    EXPECT_EQ(SplitFields(" CH0 ,\tCH1,, ,CH2\t", ','), (std::vector<std::string>{"CH0", "CH1", "CH2"}));
    EXPECT_TRUE(SplitFields(" , ", ',').empty());
    EXPECT_EQ(TrimBlanks(" \t a b \t"), "a b");
}

struct KeyCase
{
    std::vector<std::string> fields;
    const char* keyword;
    IcfStatus status;
    std::int32_t value;  // starting from -7
};

TEST(IcfText, find_key_value_reads_the_number_after_the_first_keyword_and_equals)
{
    // Numbers follow the C prefixes, so 0x280 gives 640 and 010 gives 8.
    const KeyCase cases[] = {
        {{"w=640", "h=480"}, "h", 0, 480},
        {{"w= 0x280 "}, "w", 0, 0x280},
        {{"w=010"}, "w", 0, 8},
        {{"w=-3"}, "w", 0, -3},
        {{"w=abc"}, "w", 0, 0},
        {{"w=99999999999"}, "w", 0, INT32_MAX},
        {{"hw=5", "w=6"}, "w", 0, 5},  // the first field holding "w="
        {{"w =640"}, "w", 0, -7},      // no "w=": unchanged
        {{}, "w", 0x10015, -7},
        {{"w=1"}, "", 0x10015, -7},
    };
    for (const KeyCase& c : cases) {
        // No case reads -7 from its text, so an untouched output can be told from the 0 that
        // "w=abc" stores.
        std::int32_t value = -7;
        EXPECT_EQ(FindKeyValue(c.fields, c.keyword, &value), c.status) << c.keyword;
        EXPECT_EQ(value, c.value) << (c.fields.empty() ? "" : c.fields[0]);
    }
    EXPECT_EQ(FindKeyValue({"w=1"}, "w", nullptr), 0x10015u);
}

}  // namespace
