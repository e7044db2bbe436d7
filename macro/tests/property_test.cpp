/*
 * Checks the call object a macro command receives: reading arguments and the assigned value,
 * storing results, collecting errors and turning paths into full ones. Each test builds a call
 * through the fixture, invokes methods on it, and compares return values and exact error texts.
 * The fixture holds one call at a time and replaces it when the next is built, so a reference to
 * an earlier call must not be used afterwards.
 */
#include <gtest/gtest.h>

#include <tq/win32/code_page.h>

#include <memory>

#include "commands/CMacroProperty.h"
#include "ArrayValue.h"

namespace {

using V = CMacroCommonValue;

class PropertyTest : public ::testing::Test {
 protected:
  // Arguments and work path are moved into members first, so they outlive the call object built
  // over them. The assigned value is handed on as a bare pointer, so the caller's variable has to
  // stay alive while the call is used.
  CMacroProperty& Call(std::vector<V> arguments, const V* assigned = nullptr, std::string workPath = "") {
    m_arguments = std::move(arguments);
    m_workPath = std::move(workPath);
    m_call = std::make_unique<CMacroProperty>("reg", "write", "/m/main.mac", "/m/", 7, m_arguments, assigned, m_workPath);
    return *m_call;
  }
  std::string LastError() const { return m_call->Errors().Empty() ? "" : m_call->Errors().Messages().back(); }

  std::vector<V> m_arguments;
  std::string m_workPath;
  std::unique_ptr<CMacroProperty> m_call;
};

const std::string kAt = "/m/main.mac(7): error : ";

TEST_F(PropertyTest, ScalarGettersCheckTypeRangeAndPosition) {
  CMacroProperty& call = Call({V::Integer(-5), V::Floating(2.5), V::String("s"), V::Integer(-1)});
  int32_t value = 0;
  // -5 lies outside 0 to 10, so the getter returns false, yet the value is still written to the
  // output.
  EXPECT_FALSE(call.vfGetArgInt(0, 0, 10, &value));
  EXPECT_EQ(value, -5);
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument[0] is out of range.)");
  // Bounds 1 and 0 switch the range check off, so -5 passes. Equal bounds do the same for the
  // float getter below, where -1 passes with 0 and 0.
  EXPECT_TRUE(call.vfGetArgInt(0, 1, 0, &value));
  EXPECT_FALSE(call.vfGetArgInt(1, 0, 0, &value));
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument[1] type isn't interger)");
  double floating = 0;
  EXPECT_TRUE(call.vfGetArgFloat(3, 0, 0, &floating));
  EXPECT_EQ(floating, -1.0);
  EXPECT_FALSE(call.vfGetArgFloat(2, 0, 0, &floating));
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument[2] type isn't interger)");
  EXPECT_FALSE(call.vfGetArgFloat(1, 3.0, 4.0, &floating));
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument[1] is out of range.)");
  EXPECT_EQ(call.vfGetArgString(1), nullptr);
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument[1] type isn't string)");
  EXPECT_STREQ(call.vfGetArgString(2), "s");
  EXPECT_FALSE(call.vfGetArgInt(4, 0, 0, &value));
  EXPECT_EQ(LastError(), kAt + "system error: parameter position is invalid.");
  EXPECT_EQ(call.vfGetArgType(4), eMacroValueNone);
  EXPECT_EQ(call.vfGetArgType(1), eMacroValueFloating);
  // The count 4 is returned when it lies within the limits, and 0xFFFFFFFF when it doesn't, as
  // with 5 to 6.
  EXPECT_EQ(call.vfCheckArgCount(1, 0xFFFFFFFFu), 4u);
  EXPECT_EQ(call.vfCheckArgCount(5, 6), 0xFFFFFFFFu);
  EXPECT_EQ(LastError(), kAt + "reg.write() argument error. (argument count is invalid)");
}

TEST_F(PropertyTest, AssignedValueGetters) {
  CMacroProperty& none = Call({});
  int32_t value = 0;
  EXPECT_TRUE(none.vfCheckNoAssignedValue(false));
  EXPECT_FALSE(none.vfGetAssignedInt(0, 0, &value));
  EXPECT_EQ(LastError(), kAt + "assigned value is needed at reg.write()");
  EXPECT_EQ(none.vfGetAssignedArraySize(), 0xFFFFFFFFu);
  EXPECT_EQ(none.vfGetAssignedStringArray(0), nullptr);

  const V assigned = V::Integer(200);
  CMacroProperty& call = Call({}, &assigned);
  // The flag decides whether an unwanted value is reported: with true the check fails silently,
  // with false it fails and adds a message.
  EXPECT_FALSE(call.vfCheckNoAssignedValue(true));
  EXPECT_TRUE(call.Errors().Empty());
  EXPECT_FALSE(call.vfCheckNoAssignedValue(false));
  EXPECT_EQ(LastError(), kAt + "assigned value isn't needed at reg.write()");
  EXPECT_FALSE(call.vfGetAssignedInt(0, 100, &value));
  EXPECT_EQ(LastError(), kAt + "reg.write() assigned value error. (out of range.)");
  double floating = 0;
  EXPECT_TRUE(call.vfGetAssignedFloat(0, 0, &floating));
  EXPECT_EQ(floating, 200.0);
  EXPECT_EQ(call.vfGetAssignedArraySize(), 0xFFFFFFFFu);
  EXPECT_EQ(LastError(), kAt + "reg.write() assigned value error. (assigned variable is not array)");

  const V text = V::String("x");
  Call({}, &text).vfGetAssignedFloat(0, 0, &floating);
  EXPECT_EQ(LastError(), kAt + "reg.write() assigned value error. (type isn't floating)");
}

TEST_F(PropertyTest, ArrayGetters) {
  const V assigned = Array({V::Integer(1), V::Floating(2.0)});
  CMacroProperty& call = Call({Array({V::Integer(1), V::Floating(2.5), V::String("t")}), V::Integer(0)}, &assigned);
  struct SCase {
    std::function<bool()> get;
    // Null means the getter has to succeed and leave the error count as it was.
    const char* message;
  };
  int32_t value = 0;
  double floating = 0;
  // The argument array holds an integer, 2.5 and a text, so position 3 is past its end. An integer
  // element satisfies the float getter for arguments, but the one for assigned arrays refuses it:
  // assigned element 0 is the integer 1 and gives an error, element 1 is 2.0 and is read.
  const SCase cases[] = {
      {[&] { return call.vfGetArgIntArray(0, 0, &value); }, nullptr},
      {[&] { return call.vfGetArgIntArray(0, 1, &value); }, "reg.write() argument error. (argument[0] is array, but elements is not integer)"},
      {[&] { return call.vfGetArgFloatArray(0, 0, &floating); }, nullptr},
      {[&] { return call.vfGetArgFloatArray(0, 2, &floating); }, "reg.write() argument error. (argument[0] is array, but elements is not floating)"},
      {[&] { return call.vfGetArgStringArray(0, 2) != nullptr; }, nullptr},
      {[&] { return call.vfGetArgStringArray(0, 0) != nullptr; }, "reg.write() argument error. (argument[0] is array, but elements is not string)"},
      {[&] { return call.vfGetArgIntArray(0, 3, &value); }, "reg.write() argument error. (argument[0] is array, but elements is not exist)"},
      {[&] { return call.vfGetArgIntArray(1, 0, &value); }, "reg.write() argument error. (argument[1] is not array)"},
      {[&] { return call.vfGetArgIntArray(2, 0, &value); }, "system error: parameter position is invalid."},
      {[&] { return call.vfGetArgArraySize(0) == 3; }, nullptr},
      {[&] { return call.vfGetAssignedIntArray(0, &value); }, nullptr},
      {[&] { return call.vfGetAssignedFloatArray(0, &floating); }, "reg.write() assigned value error. (assigned value is array, but elements is not floating)"},
      {[&] { return call.vfGetAssignedFloatArray(1, &floating); }, nullptr},
      {[&] { return call.vfGetAssignedIntArray(2, &value); }, "reg.write() assigned value error. (assigned value is array, but elements is not exist)"},
      {[&] { return call.vfGetAssignedStringArray(0) != nullptr; }, "reg.write() assigned value error. (assigned value is array, but elements is not string)"},
  };
  for (const SCase& c : cases) {
    const uint32_t before = call.Errors().Count();
    EXPECT_EQ(c.get(), c.message == nullptr) << (c.message ? c.message : "success");
    if (c.message != nullptr) {
      EXPECT_EQ(LastError(), kAt + c.message);
    } else {
      EXPECT_EQ(call.Errors().Count(), before);
    }
  }
}

TEST_F(PropertyTest, ResultsAndNullTexts) {
  CMacroProperty& call = Call({});
  call.vfSetResultIntArray(0, nullptr);
  EXPECT_EQ(call.Result().m_type, eMacroValueNone);
  const int32_t ints[] = {1, 2, 3};
  call.vfSetResultIntArray(3, ints);
  const char* texts[] = {"a", nullptr};
  // Two texts replace elements 0 and 1 while element 2 keeps its integer 3 from the earlier array,
  // so storing a shorter array doesn't shrink the result. The null text is stored as an empty one.
  call.vfSetResultStringArray(2, texts);
  ASSERT_EQ(call.Result().m_elements.size(), 3u);
  EXPECT_EQ(call.Result().m_elements[0].m_text, "a");
  EXPECT_EQ(call.Result().m_elements[1].m_text, "");
  EXPECT_EQ(call.Result().m_elements[2].m_int, 3);
  call.vfSetResultString(nullptr);
  EXPECT_EQ(call.Result().m_type, eMacroValueString);
  call.vfAddError(nullptr);
  EXPECT_EQ(LastError(), kAt);
  EXPECT_STREQ(call.vfNormalizePath(nullptr), "");
}

TEST_F(PropertyTest, PathOperations) {
  CMacroProperty& call = Call({}, nullptr, "/w\\out");
  struct SCase {
    const char* path;
    const char* macroPath;
    const char* workPath;
    const char* normalized;
    const char* escaped;
  };
  // Relative paths are appended to the macro folder or the work path, with a backslash put in
  // where the work path lacks a closing separator; paths starting with a drive or two backslashes
  // stay as they are apart from normalising. Normalising turns a pair of backslashes into one and
  // keeps a lone one, so three become two. Escaping three keeps the pair and doubles the one left
  // over, giving four.
  const SCase cases[] = {
      {"x.bin", "/m/x.bin", "/w\\out\\x.bin", "x.bin", "x.bin"},
      {"C:\\\\a\\\\b", "C:\\a\\b", "C:\\a\\b", "C:\\a\\b", "C:\\\\a\\\\b"},
      {"\\\\\\\\srv\\x", "\\\\srv\\x", "\\\\srv\\x", "\\\\srv\\x", "\\\\\\\\srv\\\\x"},
      {"sub\\a\\b", "/m/sub\\a\\b", "/w\\out\\sub\\a\\b", "sub\\a\\b", "sub\\\\a\\\\b"},
      {"a\\b\\\\c\\d", "/m/a\\b\\c\\d", "/w\\out\\a\\b\\c\\d", "a\\b\\c\\d", "a\\b\\\\c\\\\d"},
      {"\\\\\\", "\\\\", "\\\\", "\\\\", "\\\\\\\\"},
  };
  for (const SCase& c : cases) {
    EXPECT_STREQ(call.vfResolveMacroPath(c.path), c.macroPath) << c.path;
    EXPECT_STREQ(call.vfResolveWorkPath(c.path), c.workPath) << c.path;
    EXPECT_STREQ(call.vfNormalizePath(c.path), c.normalized) << c.path;
    EXPECT_STREQ(call.vfEscapeBackslashes(c.path), c.escaped) << c.path;
  }
  // An empty work path falls back to the macro folder. This Call() destroys the object behind the
  // earlier reference, so the next line goes through m_call.
  EXPECT_STREQ(Call({}, nullptr, "").vfGetWorkPath(), "/m/");
  EXPECT_STREQ(m_call->vfResolveWorkPath("y"), "/m/y");
  // Under this code page 0x95 and the backslash after it form one character. The work path
  // therefore has no closing separator and gets one, and escaping leaves that first backslash
  // alone. The setting outlasts the calls, so it is switched off again at the end.
  tq::win32::set_double_byte_test_code_page(true);
  EXPECT_STREQ(Call({}, nullptr, "/w/\x95\\").vfResolveWorkPath("y"), "/w/\x95\\\\y");
  EXPECT_STREQ(m_call->vfEscapeBackslashes("\x95\\a\\b"), "\x95\\a\\\\b");
  tq::win32::set_double_byte_test_code_page(false);
}

}  // namespace
