/*
 * Runs single statements against a variable table and compares the result, jump target or error.
 * Arithmetic and comparison cases go through one helper that sets the operands, runs the statement
 * and turns the outcome into text, so values and failures share a table column. Control statements
 * are checked for the target they leave after a run, assignments for whether the source is emptied
 * or kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/CMacroStatementAssign.h"
#include "runtime/CMacroStatementCompare.h"
#include "runtime/CMacroStatementControl.h"
#include "runtime/CMacroStatementOperate.h"

namespace {

using V = CMacroCommonValue;

// The type is part of the text, so an integer 3 and a float 3.0 can't be mistaken for each other.
// Floats show six decimals through std::to_string, as in 3.500000.
std::string Describe(const V& value) {
  switch (value.m_type) {
    case eMacroValueInteger: return "int " + std::to_string(value.m_int);
    case eMacroValueFloating: return "float " + std::to_string(value.m_float);
    case eMacroValueString: return "string " + value.m_text;
    case eMacroValueBool: return value.m_bool ? "true" : "false";
    default: return "?";
  }
}

// The first message of a failed statement.
std::string FirstError(CMacroStatementBase& statement) {
  CErrorMessageTable errors;
  statement.MoveErrorsTo(errors);
  return errors.At(0);
}

// The table holds one array variable, arr, for the cases that need an array operand. The statement
// has no file or line, so its message starts with ": error : ", which is cut off before the
// comparison.
template <class TStatement>
std::string RunStatement(const V& left, const char* op, const V& right) {
  TStatement statement;
  statement.m_left = left;
  statement.m_right = right;
  statement.m_operator = op;
  CMacroVariableTable table;
  table["arr"] = V();
  SetArrayElement(table["arr"], 0, V::Integer(1));
  if (!statement.vfRun(table)) return "error " + FirstError(statement).substr(std::string(": error : ").size());
  return Describe(statement.m_result);
}

TEST(OperateStatement, ArithmeticTable) {
  const V arr = V::Variable("arr");
  struct SCase {
    V left;
    const char* op;
    V right;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The left operand decides the numeric type: 1 + 2.5 drops the fraction and gives 3, while 2.5 +
  // 1 gives 3.5. For the same reason 7 / 0.5 is a division by 0. NaN and 1e300 don't fit an
  // integer and count as 0. Integer division and right shift work on the unsigned bits: -6 is
  // 4294967290, and half of that is 2147483645. Shift counts of 32 or -1 give 0, sums wrap at 32
  // bits, and a bool can be joined to a string but not calculated with.
  const SCase cases[] = {
      {V::String("abc"), "+", V::Integer(5), "string abc5"},
      {V::Integer(5), "+", V::String("abc"), "string 5abc"},
      {V::Floating(1.5), "+", V::String("x"), "string 1.5x"},
      {V::Floating(1e7), "+", V::String(""), "string 1e+07"},
      {V::Bool(true), "+", V::String("x"), "string truex"},
      {V::String("a"), "-", V::Integer(1), "error Can't execute subtraction, multiplication or division, because the source values include both string and integer."},
      {V::String("a"), "*", V::String("b"), "error Can't execute subtraction, multiplication or division, because the source values include both string and integer."},
      {arr, "+", V::String("x"), "error Array variable cannot be calculated."},
      {arr, "+", V::Integer(1), "error Array variable cannot be calculated."},
      {V::Integer(7), "/", V::Integer(2), "int 3"},
      {V::Floating(7.0), "/", V::Integer(2), "float 3.500000"},
      {V::Integer(7), "/", V::Floating(0.5), "error 0 division."},
      {V::Integer(-6), "/", V::Integer(2), "int 2147483645"},
      {V::Integer(1), "+", V::Floating(2.5), "int 3"},
      {V::Floating(2.5), "+", V::Integer(1), "float 3.500000"},
      {V::Integer(1), "+", V::Floating(nan), "int 1"},
      {V::Integer(1), "+", V::Floating(1e300), "int 1"},
      {V::Integer(0x7FFFFFFF), "+", V::Integer(1), "int -2147483648"},
      {V::Integer(1), "<<", V::Integer(31), "int -2147483648"},
      {V::Integer(1), "<<", V::Integer(32), "int 0"},
      {V::Integer(1), "<<", V::Integer(-1), "int 0"},
      {V::Integer(-8), ">>", V::Integer(1), "int 2147483644"},
      {V::Integer(12), "&", V::Integer(10), "int 8"},
      {V::Integer(12), "|", V::Integer(3), "int 15"},
      {V::Floating(1.0), "&", V::Integer(1), "error Using \"&\" operator, the statement has to be numerical value."},
      {V::Integer(1), "|", V::Bool(true), "error Using \"|\" operator, the statement has to be numerical value."},
      {V::Integer(1), "<<", V::Floating(1), "error Using \"<<\" operator, the statement has to be numerical value."},
      {V::Integer(1), ">>", V::Floating(1), "error Using \">>\" operator, the statement has to be numerical value."},
      {V::Bool(true), "+", V::Integer(1), "error internal error : CMacroStatementOperate::vfRun"},
      {V::Integer(1), "*", V::Bool(true), "error internal error : CMacroStatementOperate::vfRun"},
      {V::Floating(1.0), "-", V::Bool(false), "error internal error : CMacroStatementOperate::vfRun"},
  };
  for (const SCase& c : cases) EXPECT_EQ(RunStatement<CMacroStatementOperate>(c.left, c.op, c.right), c.expected) << Describe(c.left) << c.op << Describe(c.right);
}

TEST(CompareStatement, ComparisonTable) {
  const V arr = V::Variable("arr");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    V left;
    const char* op;
    V right;
    const char* expected;
  };
  // Strings compare by unsigned bytes, so 0xE9 ranks above the letter a, and a shorter prefix
  // comes first. NaN isn't equal even to itself, but counts as true for && because it isn't zero.
  // A bool compares with a bool, not with a number. && and || refuse strings although < accepts
  // them.
  const SCase cases[] = {
      {V::Integer(3), "==", V::Floating(3.0), "true"},
      {V::Integer(-1), "<", V::Integer(0), "true"},
      {V::String("abc"), "<", V::String("abd"), "true"},
      {V::String("ab"), "<", V::String("abc"), "true"},
      {V::String("\xE9"), ">", V::String("a"), "true"},
      {V::Bool(false), "<", V::Bool(true), "true"},
      {V::Floating(nan), "==", V::Floating(nan), "false"},
      {V::Floating(nan), "!=", V::Floating(1.0), "true"},
      {V::Integer(1), "==", V::String("1"), "error Can't compare string and value."},
      {V::Bool(true), "==", V::Integer(1), "error Can't compare string and value."},
      {arr, "==", V::Integer(1), "error Can't compare array"},
      {V::Integer(1), "<", arr, "error Can't compare array"},
      {V::Integer(0), "||", V::Floating(2.5), "true"},
      {V::Floating(nan), "&&", V::Integer(1), "true"},
      {V::Integer(0), "&&", V::Integer(1), "false"},
      {V::String("a"), "&&", V::String("b"), "error Can't compare string by \"&&\" operand."},
      {V::String("a"), "||", V::String("b"), "error Can't compare string by \"||\" operand."},
  };
  for (const SCase& c : cases) EXPECT_EQ(RunStatement<CMacroStatementCompare>(c.left, c.op, c.right), c.expected) << Describe(c.left) << c.op << Describe(c.right);
}

TEST(ControlStatement, TargetsAreSetByEveryRun) {
  CMacroVariableTable table;
  table["c"] = V::Bool(false);
  CMacroStatementControl branch;
  branch.m_controlType = eMacroControlIf;
  branch.m_condition = V::Variable("c");
  branch.m_falseTarget = 4;
  ASSERT_TRUE(branch.vfRun(table));
  EXPECT_EQ(branch.m_jumpTarget, 4u);
  // Without the variable the condition can't be evaluated and the run fails; the target 4 from the
  // run before must be gone by then.
  table.erase("c");
  EXPECT_FALSE(branch.vfRun(table));
  EXPECT_EQ(branch.m_jumpTarget, kNoJumpTarget);  // never a stale target

  // An integer, even 1, isn't accepted as a loop condition.
  table["c"] = V::Integer(1);
  CMacroStatementControl loop;
  loop.m_controlType = eMacroControlLoop;
  loop.m_condition = V::Variable("c");
  EXPECT_FALSE(loop.vfRun(table));
  EXPECT_NE(FirstError(loop).find("internal error : invalid eType at CMacroStatementControl::RunLoop"), std::string::npos);

  // These types need neither condition nor target: they succeed and leave no jump, so the program
  // goes on in order.
  for (int32_t type : {2, 3, 6}) {
    CMacroStatementControl marker;
    marker.m_controlType = type;
    EXPECT_TRUE(marker.vfRun(table));
    EXPECT_EQ(marker.m_jumpTarget, kNoJumpTarget);
  }
  // Jumps without a condition and takes its target from m_trueTarget.
  CMacroStatementControl jump;
  jump.m_controlType = eMacroControlLoopBack;
  jump.m_trueTarget = 2;
  ASSERT_TRUE(jump.vfRun(table));
  EXPECT_EQ(jump.m_jumpTarget, 2u);
  CMacroStatementControl unknown;
  unknown.m_controlType = 9;
  EXPECT_FALSE(unknown.vfRun(table));
  EXPECT_NE(FirstError(unknown).find("unknown control operand."), std::string::npos);
}

// A command's result (a whole CSV file's rows, say) reaches its variable
// without a copy left behind in the statement that made it; a variable given
// as the source keeps its value, even when it is the one replaced.
TEST(AssignStatement, TakesAStatementResultAndCopiesAVariable) {
  CMacroVariableTable table;
  CMacroStatementOperate producer;
  // The producer isn't run; its result is filled by hand. Writing element 1 of an empty value also
  // creates element 0, hence the size of 2 below.
  SetArrayElement(producer.m_result, 1, V::String("a cell text longer than a short string"));
  CMacroStatementAssign fromStatement;
  fromStatement.m_source = V::Reference(&producer);
  fromStatement.m_destination = V::Variable("rows");
  ASSERT_TRUE(fromStatement.vfRun(table));
  EXPECT_EQ(table["rows"].m_elements.size(), 2u);
  EXPECT_TRUE(producer.m_result.m_elements.empty());

  CMacroStatementAssign fromVariable;
  fromVariable.m_source = V::Variable("rows");
  fromVariable.m_destination = V::Variable("copy");
  ASSERT_TRUE(fromVariable.vfRun(table));
  EXPECT_EQ(table["copy"].m_elements.size(), 2u);
  EXPECT_EQ(table["rows"].m_elements.size(), 2u);

  CMacroStatementAssign fromInside;  // rows = rows[1]
  fromInside.m_source = V::Variable("rows");
  // Turns the variable into a reference to one of its elements, with the index held in m_elements.
  fromInside.m_source.m_type = eMacroValueElement;
  fromInside.m_source.m_elements = {V::Integer(1)};
  fromInside.m_destination = V::Variable("rows");
  // The source lies inside the value being replaced, so it has to be taken out before the old
  // array goes. The text is too long for the usual short string buffer and has its own heap
  // memory, which makes a wrong order more likely to show.
  ASSERT_TRUE(fromInside.vfRun(table));
  EXPECT_EQ(Describe(table["rows"]), "string a cell text longer than a short string");
}

}  // namespace
