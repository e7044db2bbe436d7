/*
 * Calls the string and array commands directly, one case per row of a table, and compares either
 * the shown result or the last message. Each case carries its command, arguments and expected
 * outcome, and Call from CommandCall.h does the work. Separate tests cover what a single expected
 * string cannot express: which of two broken rules is reported, and a failure that leaves no
 * message.
 */
#include <gtest/gtest.h>

#include <memory>

#include "BuiltInCommands.h"
#include "CommandCall.h"

namespace {

// The expected text has two meanings, chosen by ok: the result as Show writes it, where strings
// carry their quotes, or the bare message without file and line.
struct SStringCase {
  std::shared_ptr<CMacroCategoryBase> command;
  std::vector<CMacroCommonValue> arguments;
  bool ok;
  std::string expected;  // Show() of the result, or the last message
};

// The derived command is returned as a pointer to its base class, so that different commands fit
// in one table.
template <class Command>
std::shared_ptr<CMacroCategoryBase> Make() {
  return std::make_shared<Command>();
}

// GoogleTest finds this function by its name and argument type and uses it to print a case.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const SStringCase& c, std::ostream* out) {
  *out << c.command->GetCategoryName() << "." << c.command->GetPropertyName() << "(";
  for (const auto& a : c.arguments) *out << Show(a) << " ";
  *out << ")";
}

class StringCommands : public testing::TestWithParam<SStringCase> {};

TEST_P(StringCommands, ResultOrMessage) {
  const SStringCase& c = GetParam();
  // The command object is shared by the cases that name it, so a result must not depend on an
  // earlier call.
  const SCallOutcome outcome = Call(*c.command, c.arguments);
  EXPECT_EQ(outcome.ok, c.ok);
  if (c.ok) {
    EXPECT_EQ(Show(outcome.result), c.expected);
    EXPECT_TRUE(outcome.messages.empty());
  } else {
    // The check must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.messages.back(), c.expected);
  }
}

const auto hex = Make<CMacroCategoryCmdString_int2Hexstr>();
const auto dec = Make<CMacroCategoryCmdString_int2Decstr>();
const auto str2dec = Make<CMacroCategoryCmdString_Str2Dec>();
const auto hex2dec = Make<CMacroCategoryCmdString_Hex2Dec>();
const auto str2float = Make<CMacroCategoryCmdString_Str2Float>();
const auto split = Make<CMacroCategoryCmdString_Split>();
const auto init = Make<CMacroCategoryCmdArray_Init>();
const auto max = Make<CMacroCategoryCmdArray_Max>();
const auto format = Make<CMacroCategoryCmdString_Format>();

// Width 4 pads 255 to 00FF, and -1 is written as its 32-bit pattern. In int2dec a third argument
// of 0 pads with zeros after the sign, giving -007, and 1 pads with blanks. Str2Dec stops at the
// first character that is no digit; 4294967295 wraps to -1, while 4294967296 needs 33 bits and is
// refused. Str2Float reads no exponent, so 1e3 is 1. A third argument of 1 makes split trim
// blanks. 2.25 is exact in binary, so %.1f meets a tie and rounds to the even digit, 2.2.
INSTANTIATE_TEST_SUITE_P(
    PartEdgeCases, StringCommands,
    testing::Values(
        SStringCase{hex, {Int(255), Int(4)}, true, "\"00FF\""},
        SStringCase{hex, {Int(-1)}, true, "\"FFFFFFFF\""},
        SStringCase{hex, {Int(1), Int(0)}, false, "string.int2hex() argument error. (argument[1] is out of range.)"},
        SStringCase{hex, {Int(1), Int(33)}, false, "string.int2hex() argument error. (argument[1] is out of range.)"},
        SStringCase{hex, {}, false, "string.int2hex() argument error. (argument count is invalid)"},
        SStringCase{dec, {Int(-7), Int(4)}, true, "\"  -7\""},
        SStringCase{dec, {Int(-7), Int(4), Int(0)}, true, "\"-007\""},
        SStringCase{dec, {Int(-7), Int(4), Int(1)}, true, "\"  -7\""},
        SStringCase{dec, {Int(-7)}, true, "\"-7\""},
        SStringCase{dec, {Int(-7), Int(4), Int(2)}, false, "string.int2dec() argument error. (argument[2] is out of range.)"},
        SStringCase{hex2dec, {Text("  -0x1F ")}, true, "-31"},
        SStringCase{hex2dec, {Text("+1f")}, true, "31"},
        SStringCase{hex2dec, {Text("   ")}, false, "Error: Can't be converted to decimal a hexadecimal."},
        SStringCase{hex2dec, {Text("0x")}, false, "Error: Can't be converted to decimal a hexadecimal."},
        SStringCase{hex2dec, {Text("-")}, false, "Error: Can't be converted to adecimal a hexadecimal."},
        SStringCase{hex2dec, {Text("-0x")}, false, "Error: Can't be converted to adecimal a hexadecimal."},
        SStringCase{hex2dec, {Text("FFFFFFFF")}, true, "-1"},
        SStringCase{hex2dec, {Text("FFFFFFFFF")}, false, "Error: FFFFFFFFF is out of range"},
        SStringCase{hex2dec, {Text("")}, false, "Error: target string is null."},
        SStringCase{hex2dec, {Int(5)}, false, "Error: target string is null."},
        SStringCase{str2dec, {Text("12abc")}, true, "12"},
        SStringCase{str2dec, {Text("-5")}, true, "-5"},
        SStringCase{str2dec, {Text("4294967295")}, true, "-1"},
        SStringCase{str2dec, {Text("4294967296")}, false, "Error: 4294967296 is out of range"},
        SStringCase{str2dec, {Text("abc")}, false, "Error: Can't be converted to decimal a string."},
        SStringCase{str2dec, {Text("+")}, false, "Error: Can't be converted to decimal a string."},
        SStringCase{str2float, {Text("1.5.2")}, true, "1.5"},
        SStringCase{str2float, {Text("1e3")}, true, "1"},
        SStringCase{str2float, {Text(" -.5 ")}, true, "-0.5"},
        SStringCase{str2float, {Text(".")}, false, "Error: Can't be converted to float a string."},
        SStringCase{str2float, {Text("x")}, false, "Error: Can't be converted to float a string."},
        SStringCase{split, {Text("a,b,")}, true, "[\"a\",\"b\",\"\"]"},
        SStringCase{split, {Text(" a ;  ;b"), Text(";"), Int(1)}, true, "[\"a\",\"\",\"b\"]"},
        SStringCase{split, {Text("a::b::"), Text("::")}, true, "[\"a\",\"b\",\"\"]"},
        SStringCase{split, {Text("abc"), Text("x")}, true, "[\"abc\"]"},
        SStringCase{split, {Text("a"), Text("")}, false, "Error: delimiter is null."},
        SStringCase{split, {Text("")}, false, "Error: target string is null."},
        SStringCase{split, {Text("a"), Text(","), Int(2)}, false, "string.split() argument error. (argument[2] is out of range.)"},
        SStringCase{init, {Int(1), Real(2.0)}, false, "array.init() argument error. (mixed difference types)"},
        SStringCase{init, {Text("x")}, true, "[\"x\"]"},
        SStringCase{init, {Real(0.5), Real(-1)}, true, "[0.5,-1]"},
        SStringCase{init, {CMacroCommonValue::Bool(true)}, false, "array.init() system error"},
        SStringCase{init, {Array({Int(1)})}, false, "array.init() system error"},
        SStringCase{max, {Array({Int(1), Text("b"), Real(3)})}, true, "3"},
        SStringCase{max, {Int(3)}, false, "array.max() : argument[0] is not array."},
        SStringCase{format, {Text("%08lX"), Int(-1)}, true, "\"FFFFFFFF\""},
        SStringCase{format, {Text("%.1f V"), Real(2.25)}, true, "\"2.2 V\""},
        SStringCase{format, {Text("<%s>"), Text("x")}, true, "\"<x>\""},
        SStringCase{format, {Text("%n"), Int(1)}, false, "Error: format string is invalid."},
        SStringCase{format, {Text("%d"), CMacroCommonValue::Bool(true)}, false, "Error: format string is invalid."},
        SStringCase{format, {Text("%d"), Array({Int(1)})}, false, "Error: format string is invalid."},
        SStringCase{format, {Text(""), Int(1)}, false, "Error: format string is null."},
        SStringCase{format, {Text("%d")}, false, "string.format() argument error. (argument count is invalid)"}));

TEST(StringCommandChecks, OrderDecidesWhichMessageAppears) {
  // Each call below breaks two rules at once. The single message shows which check comes first and
  // that the command stops there. Macros can depend on these texts, so moving a check changes
  // visible behaviour.
  CMacroCategoryCmdString_Format format;
  // Assigned value before the format text.
  SCallOutcome outcome = Call(format, {Text(""), Int(1)}, Int(2));
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0], "assigned value isn't needed at string.format()");
  // Width before the assigned value.
  CMacroCategoryCmdString_int2Hexstr hex;
  // Width 0 is out of range and the assigned value 2 is not wanted either, yet the width is the
  // one reported.
  outcome = Call(hex, {Int(1), Int(0)}, Int(2));
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0], "string.int2hex() argument error. (argument[1] is out of range.)");
  // Text before the assigned value.
  CMacroCategoryCmdString_Str2Dec str2dec;
  // The empty text is reported although a value is assigned too, the opposite order to
  // string.format().
  outcome = Call(str2dec, {Text("")}, Int(2));
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0], "Error: target string is null.");
}

TEST(StringCommandChecks, OutputBeyond1023CharactersFailsWithoutMessage) {
  CMacroCategoryCmdString_Format format;
  // The format itself is valid, but it pads the number to 2000 characters, beyond the limit of
  // 1023. That sets it apart from a refused format, which does leave a message.
  const SCallOutcome outcome = Call(format, {Text("%2000d"), Int(1)});
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.messages.empty());
  // The result stays without a type, so no shortened text gets through to the macro.
  EXPECT_EQ(outcome.result.m_type, eMacroValueNone);
}

}  // namespace
