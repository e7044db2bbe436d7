/*
 * Checks how the texts of a custom function's parameters become typed values. A table pairs texts
 * and type codes with either the expected values or the one error that must be logged, and a
 * single test walks through it. A refusal gives no values at all, even if some texts were fine. A
 * second test fixes the lifetime rule for text parameters, which are views and not copies.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <tessera/testing/log_capture.h>

#include "camera/custom_functions.h"

namespace tessera {
namespace {

using values = std::vector<custom_parameter>;
// The type codes the parser is given; 0 and 4 appear in the table as codes it refuses.
constexpr std::int32_t integer = 1, floating = 2, text = 3;

// A row with an empty error also demands that nothing is logged.
struct parameter_case {
  const char* name;
  std::vector<std::string> texts;
  std::vector<std::int32_t> types;
  std::optional<values> expected;  // nothing: refused with `error`
  std::string error;
};

// 1e39, above the largest float of about 3.4e38. Both strings stand before the table because
// objects at namespace scope in one file are initialized in the order of their definitions.
const std::string float_beyond_range = "1" + std::string(39, '0') + ".0";
// 1e-51, below the smallest positive float of about 1.4e-45.
const std::string float_below_range = "0." + std::string(50, '0') + "1";

// Two refusals must be kept apart. A text of the wrong form, such as \"012\" or \"0x1f\", is out
// of specification; one that passes the form check but cannot be converted is abnormal.
// \"0x80000000\" is 2147483648, one more than the largest signed 32-bit value, and \"0x\" has no
// digits to convert. Leading zeros are refused for integers but accepted for floats.
const std::vector<parameter_case> parameter_cases = {
    {"single zero", {"0"}, {integer}, values{0}, ""},
    {"decimal", {"123"}, {integer}, values{123}, ""},
    {"largest decimal", {"2147483647"}, {integer}, values{2147483647}, ""},
    {"decimal beyond 32 bits", {"2147483648"}, {integer}, std::nullopt, "Abnormal parameter"},
    {"leading zero", {"012"}, {integer}, std::nullopt, "Out of specification parameters"},
    {"negative", {"-1"}, {integer}, std::nullopt, "Out of specification parameters"},
    {"empty integer", {""}, {integer}, std::nullopt, "Out of specification parameters"},
    {"upper-case hexadecimal", {"0x1F"}, {integer}, values{31}, ""},
    {"largest hexadecimal", {"0x7FFFFFFF"}, {integer}, values{2147483647}, ""},
    {"lower-case hexadecimal digits", {"0x1f"}, {integer}, std::nullopt, "Out of specification parameters"},
    {"upper-case prefix", {"0X1F"}, {integer}, std::nullopt, "Out of specification parameters"},
    {"prefix without digits", {"0x"}, {integer}, std::nullopt, "Abnormal parameter"},
    {"hexadecimal beyond 32 bits", {"0x80000000"}, {integer}, std::nullopt, "Abnormal parameter"},
    {"one and a half", {"1.5"}, {floating}, values{1.5f}, ""},
    {"float with many digits", {"0012.250"}, {floating}, values{12.25f}, ""},
    {"float ending in the point", {"1."}, {floating}, std::nullopt, "Out of specification parameters"},
    {"float starting with the point", {".5"}, {floating}, std::nullopt, "Out of specification parameters"},
    {"float without point", {"15"}, {floating}, std::nullopt, "Out of specification parameters"},
    {"float with two points", {"1.2.3"}, {floating}, std::nullopt, "Out of specification parameters"},
    {"float with exponent", {"1.5e3"}, {floating}, std::nullopt, "Out of specification parameters"},
    {"float beyond range", {float_beyond_range}, {floating}, std::nullopt, "Abnormal parameter"},
    {"float below range", {float_below_range}, {floating}, std::nullopt, "Abnormal parameter"},
    {"any text", {"0x??"}, {text}, values{std::string_view("0x??")}, ""},
    {"unknown type", {"1"}, {4}, std::nullopt, "parameter is not applicable"},
    {"type zero", {"1"}, {0}, std::nullopt, "parameter is not applicable"},
    {"first failure wins", {"01", "1"}, {integer, 4}, std::nullopt, "Out of specification parameters"},
    {"more texts than types", {"1", "2"}, {integer}, std::nullopt, "size mismatch"},
    {"fewer texts than types", {"1"}, {integer, integer, integer}, std::nullopt, "size mismatch"},
    {"none", {}, {}, values{}, ""},
    {"three in order",
     {"0x10", "2.5", "name"},
     {integer, floating, text},
     values{16, 2.5f, std::string_view("name")},
     ""},
};

TEST(custom_function_parameters, checks_and_converts_each_text_by_its_type) {
  for (const auto& c : parameter_cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row keeps the messages of earlier rows out of the comparison.
    testing::log_capture log;
    const auto parsed = parse_custom_function_parameters(c.texts, c.types);
    EXPECT_EQ(parsed, c.expected);
    const auto logged = log.texts();
    if (c.error.empty()) {
      EXPECT_TRUE(logged.empty());
    } else {
      // Exactly one message may appear, so parsing has to stop at the first failure: \"01\" is
      // reported and the unknown type after it is not.
      EXPECT_EQ(logged, std::vector<std::string>{c.error});
      EXPECT_TRUE(log.contains(spdlog::level::err, c.error));
    }
  }
}

TEST(custom_function_parameters, a_text_parameter_is_the_callers_own_text) {
  const std::vector<std::string> texts = {"spi"};
  const std::vector<std::int32_t> types = {text};
  const auto parsed = parse_custom_function_parameters(texts, types);
  ASSERT_TRUE(parsed);
  // Equal addresses show that the view points into the caller's string, so the texts must outlive
  // the parsed values.
  EXPECT_EQ(std::get<std::string_view>(parsed->front()).data(), texts.front().data());
}

}  // namespace
}  // namespace tessera
