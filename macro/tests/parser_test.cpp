/*
 * Loads macro text and checks what the parser built from it, then often runs the program to check
 * the values. Shape turns the nodes into a short string, and ControlAt fetches a jump so that its
 * target can be compared. Targets are node numbers counted from 0, which match the positions
 * between the bars of a shape. The table of rejected forms compares complete error lists,
 * including their order.
 */
#include <stdexcept>
#include <typeinfo>

#include "MacroFileFixture.h"
#include "runtime/CMacroStatementAssign.h"
#include "runtime/CMacroStatementCategory.h"
#include "runtime/CMacroStatementCompare.h"
#include "runtime/CMacroStatementControl.h"
#include "runtime/CMacroStatementOperate.h"

namespace {

// One letter per statement: A assign, O operate, C compare, K command, and
// the control type's digit; nodes separated by "|".
std::string Shape(CMacroPrg& prg) {
  std::string shape;
  for (std::size_t node = 0; node < prg.NodeCount(); ++node) {
    if (!shape.empty()) shape += "|";
    for (const auto& statement : prg.NodeAt(node)) {
      if (auto* control = dynamic_cast<CMacroStatementControl*>(statement.get())) {
        shape += std::to_string(control->m_controlType);
      } else if (dynamic_cast<CMacroStatementAssign*>(statement.get())) {
        shape += "A";
      } else if (dynamic_cast<CMacroStatementOperate*>(statement.get())) {
        shape += "O";
      } else if (dynamic_cast<CMacroStatementCompare*>(statement.get())) {
        shape += "C";
      } else {
        // A statement of none of the four types above counts as a command.
        shape += "K";
      }
    }
  }
  return shape;
}

CMacroStatementControl& ControlAt(CMacroPrg& prg, std::size_t node, std::size_t index) {
  // A bad index and a statement of another type both end in an exception, which gtest reports as a
  // failed test instead of reading out of bounds.
  if (node >= prg.NodeCount() || index >= prg.NodeAt(node).size()) throw std::out_of_range("no statement " + std::to_string(index) + " in node " + std::to_string(node));
  return dynamic_cast<CMacroStatementControl&>(*prg.NodeAt(node)[index]);
}

using ParserTest = MacroFileTest;

TEST_F(ParserTest, IfElseIfElseNodesAndTargets) {
  ASSERT_TRUE(Load("x = 2\nif x == 1\n  y = 1\nelseif x == 2\n  y = 2\nelse\n  y = 3\nendif\nz = y\n")) << Errors()[0];
  CMacroPrg& prg = m_file.Program();
  // Node 1 holds the if condition, 3 the elseif, 5 the else and 7 the endif. With x = 2 the run
  // goes 1, 3, 4 and then jumps to 7, so y is 2.
  EXPECT_EQ(Shape(prg), "A|C0|A7|C1|A7|2|A|3|A");
  EXPECT_EQ(ControlAt(prg, 1, 1).m_falseTarget, 3u);
  EXPECT_EQ(ControlAt(prg, 2, 1).m_trueTarget, 7u);
  EXPECT_EQ(ControlAt(prg, 3, 1).m_falseTarget, 5u);
  EXPECT_EQ(ControlAt(prg, 4, 1).m_trueTarget, 7u);
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(Variable("y").m_int, 2);
  EXPECT_EQ(Variable("z").m_int, 2);
}

TEST_F(ParserTest, LoopInsideIfJumpsBackToItsCondition) {
  ASSERT_TRUE(Load("i = 0\nif i == 0\n  loop i < 3\n    i = i + 1\n  endloop\nendif\n"));
  CMacroPrg& prg = m_file.Program();
  // Node 2 tests the loop and node 4 jumps back to it; when i reaches 3, node 2 leaves for node 5,
  // just behind that jump.
  EXPECT_EQ(Shape(prg), "A|C0|C4|OA|5|6|3");
  EXPECT_EQ(ControlAt(prg, 2, 1).m_falseTarget, 5u);
  EXPECT_EQ(ControlAt(prg, 4, 0).m_trueTarget, 2u);
  EXPECT_EQ(ControlAt(prg, 1, 1).m_falseTarget, 6u);
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(Variable("i").m_int, 3);
}

TEST_F(ParserTest, StatementsOfALineRunInCompletionOrder) {
  ASSERT_TRUE(Load("a = 2\nx = a * 3 + a * 4\nv = reg.read(5)\nreg.value(1) = v + 1\npower(1)\n"));
  // Operands come first: two products and their sum precede the assignment (6 + 8 = 14), read runs
  // before v is assigned, and v + 1 is worked out before value receives 6.
  EXPECT_EQ(Shape(m_file.Program()), "A|OOOA|KA|OK|K");
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(Variable("x").m_int, 14);
  EXPECT_EQ(Variable("v").m_int, 5);
  EXPECT_EQ(m_calls, (std::vector<std::string>{"read 5", "value 1 = 6", "power 1"}));
}

TEST_F(ParserTest, PrecedenceTable) {
  struct SCase {
    const char* expression;
    int32_t expected;
  };
  // Unlike in C, | binds tighter than the shifts: 8 >> 1 | 1 is 8 >> (1 | 1) = 4, where C gives 5.
  // & is tighter still, so 12 | 3 & 5 is 12 | 1 = 13.
  const SCase cases[] = {
      {"2 + 3 * 4", 14},      {"12 | 3 & 5", 13},      {"1 << 2 + 1", 8}, {"1 + 2 << 3", 24},
      {"10 - 4 - 3", 3},      {"100 / 10 / 5", 2},     {"(2 + 3) * 4", 20}, {"1 + -3", -2},
      {"8 >> 1 | 1", 4},
  };
  int line = 0;
  std::string text;
  for (const SCase& c : cases) text += "r" + std::to_string(line++) + " = " + c.expression + "\n";
  ASSERT_TRUE(Load(text)) << Errors()[0];
  ASSERT_TRUE(m_file.vfRun());
  // Starts the numbering again so that each case looks up the variable its own line assigned.
  line = 0;
  for (const SCase& c : cases) EXPECT_EQ(Variable("r" + std::to_string(line++)).m_int, c.expected) << c.expression;
}

TEST_F(ParserTest, ConditionsGroupAsWritten) {
  ASSERT_TRUE(Load("a = 1\nb = 0\nc = 3\nr = 0\nif a == 1 && b == 2 || c == 3\n  r = 1\nendif\ns = 0\nif (a == 1) && (b == 2 || c == 3)\n  s = 1\nendif\n"));
  ASSERT_TRUE(m_file.vfRun());
  EXPECT_EQ(Variable("r").m_int, 1);
  EXPECT_EQ(Variable("s").m_int, 1);
}

TEST_F(ParserTest, RejectedFormsReportTheirToken) {
  struct SCase {
    const char* text;
    std::vector<std::string> errors;
  };
  // One bad token can raise several messages. The cases show that a condition takes neither a sum
  // nor a command as its operand, and that a leading minus does not go with a name. An <EOL> error
  // names the following line because the newline token carries that line's number.
  const SCase cases[] = {
      {"x = 1\n\n\n", {}},
      {"// only comments\n\n/* and */\n", {}},
      {"a = 1\nif a + 1 == 2\n a = 2\nendif\n", {"main.mac(2): error : syntax error '+'", "main.mac(2): error : syntax error '+'. Can't find Variable or value.",
        "main.mac(2): error : syntax error '+'", "main.mac(2): error : syntax error '+'", "main.mac(2): error : syntax error '+'",
        "main.mac(2): error : syntax error '1'", "main.mac(2): error : syntax error '=='", "main.mac(2): error : syntax error '=='"}},
      {"if reg.read(1) == 1\n a = 2\nendif\n", {"main.mac(1): error : syntax error 'reg'", "main.mac(1): error : syntax error 'reg'", "main.mac(1): error : syntax error '.'",
        "main.mac(1): error : syntax error '('", "main.mac(1): error : syntax error '('", "main.mac(1): error : \"read\" is not category operand.",
        "main.mac(2): error : syntax error 'a'"}},
      {"x = -a\n", {"main.mac(1): error : syntax error '-'"}},
      {"reg.write(a[1], \"s\", 1.5, (1))\n", {"main.mac(1): error : syntax error '('. Can't find Variable or value.", "main.mac(1): error : syntax error '('",
        "main.mac(1): error : syntax error '('", "main.mac(1): error : syntax error '1'"}},
      {"endloop x\n", {"main.mac(1): error : syntax error 'endloop'", "main.mac(2): error : syntax error '<EOL>'", "main.mac(2): error : syntax error '<EOF>'"}},
      {"x = 1\nendif y\n", {"main.mac(2): error : syntax error 'endif'", "main.mac(2): error : syntax error (can't find EOF)."}},
      {"a[1][i + 1] = 2\n", {"main.mac(1): error : syntax error '+'", "main.mac(1): error : syntax error '1'", "main.mac(1): error : syntax error '1'",
        "main.mac(1): error : syntax error ']'"}},
      {"loop 1 == 1\n x = 1\n", {"main.mac(3): error : syntax error '<EOF>'"}},
      {"if 1 == 1\n x = 1\nendif y\n", {"main.mac(3): error : syntax error 'y'", "main.mac(4): error : syntax error '<EOL>'"}},
  };
  for (const SCase& c : cases) {
    // The cases share m_file, so errors left by one would be compared with the list of the next.
    m_file.vfClearErrors();
    const bool loaded = Load(c.text);
    EXPECT_EQ(loaded, c.errors.empty()) << c.text;
    EXPECT_EQ(Errors(), c.errors) << c.text;
  }
}

TEST_F(ParserTest, DeepNestingFailsInsteadOfOverflowing) {
  std::string deep = "x = ";
  for (int i = 0; i < 100000; ++i) deep += "(";
  EXPECT_FALSE(Load(deep + "1\n"));
  EXPECT_EQ(Errors().front(), "main.mac(1): error : syntax error (nesting is too deep.)");
  m_file.vfClearErrors();
  std::string blocks;
  for (int i = 0; i < 300; ++i) blocks += "if 1 == 1\n";
  EXPECT_FALSE(Load(blocks + "x = 1\n"));
  EXPECT_EQ(Errors().front(), "main.mac(257): error : syntax error (nesting is too deep.)");
  m_file.vfClearErrors();
  std::string chain = "x = 1";
  for (int i = 0; i < 100000; ++i) chain += " + 1";
  // Length is not depth: 100000 further terms or arguments must load, so the nesting count may not
  // grow with them.
  EXPECT_TRUE(Load(chain + "\n"));
  std::string arguments = "reg.write(1";
  for (int i = 0; i < 100000; ++i) arguments += ", 1";
  EXPECT_TRUE(Load(arguments + ")\n"));
}

}  // namespace
