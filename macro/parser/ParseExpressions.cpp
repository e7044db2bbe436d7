/*
 * Parses conditions and arithmetic by recursive descent over tables of operator levels, building
 * statements along the way. Results travel on m_values: an operand pushes a value, while an
 * operator pops two, inserts a compare or operate statement and pushes a reference to it. A method
 * that parses a value and returns true leaves that result on top of the stack. After many errors
 * parsing goes on so that further ones are reported, and the failure is carried along in the
 * return value.
 */
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "file/CMacroFile.h"
#include "parser/CNestingGuard.h"
#include "runtime/CMacroStatementCompare.h"
#include "runtime/CMacroStatementOperate.h"

// One level of an operator chain: its operators, the tokens that end it
// without error, and the next tighter level (none: the chain's bottom rule).
struct CMacroFile::SLevel {
  // Operators of equal precedence, grouped from the left by ParseTail.
  std::vector<EMacroTokenKind> operators;
  // Includes the operators of the looser levels, which must hand control back to the caller
  // instead of being reported as errors.
  std::vector<EMacroTokenKind> endings;
  // Chooses both the bottom rule and the statement type: comparison or arithmetic.
  bool compare;
  const SLevel* tighter;
};

namespace {

bool IsOneOf(EMacroTokenKind kind, const std::vector<EMacroTokenKind>& kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

bool IsOperandStart(EMacroTokenKind kind) { return kind == eTokIdentifier || kind == eTokInteger || kind == eTokReal || kind == eTokString; }

// Relies on the comparison kinds standing together in EMacroTokenKind.
bool IsComparison(EMacroTokenKind kind) { return kind >= eTokEqual && kind <= eTokGreaterEqual; }

// Tells what may follow a variable or its last subscript. A new operator has to be accepted here
// too, or ParseSubscripts rejects it right after a variable. The arithmetic test relies on the
// kinds from eTokPlus to eTokDivide being adjacent.
bool EndsSubscripts(EMacroTokenKind kind) {
  switch (kind) {
    case eTokEnd:
    case eTokNewLine:
    case eTokClose:
    case eTokAssign:
    case eTokComma:
    case eTokBitOr:
    case eTokBitAnd:
    case eTokOr:
    case eTokAnd:
    case eTokShiftLeft:
    case eTokShiftRight:
    case eTokCloseSubscript: return true;
    default: return IsComparison(kind) || (kind >= eTokPlus && kind <= eTokDivide);
  }
}

}  // namespace

bool CMacroFile::ParseCondition() { return ParseLevel(ConditionChain()); }

bool CMacroFile::ParseExpression() { return ParseLevel(ExpressionChain()); }

// Parses one operand of this level through the tighter level, then the operators that follow. For
// 1 + 2 * 3 the product level returns 1 at the "+"; the sum level takes "+" and asks the product
// level again, which inserts 2 * 3 and leaves its reference as the right side of the sum.
bool CMacroFile::ParseLevel(const SLevel& level) {
  SLexToken token;
  if (!Look(token)) return false;
  const EMacroTokenKind kind = GetTokenKind(token);
  // Tested before descending, so a bad first token is reported once and not again by the tighter
  // levels.
  if (!IsOperandStart(kind) && kind != eTokOpen) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  bool head = false;
  if (level.tighter != nullptr) {
    head = ParseLevel(*level.tighter);
  } else {
    head = level.compare ? ParseConditionFactor() : ParsePrimary();
  }
  // The tail is parsed even when the head failed, to find errors further along.
  const bool tail = ParseTail(level);
  return head && tail;
}

// Folds operators from the left until an ending token, which stays unread for the caller. In 8 / 4
// / 2 the first round replaces 8 and 4 by a reference to their quotient, and the second round
// divides that by 2.
bool CMacroFile::ParseTail(const SLevel& level) {
  bool ok = true;
  while (true) {
    SLexToken token;
    if (!Look(token)) return false;
    const EMacroTokenKind kind = GetTokenKind(token);
    if (IsOneOf(kind, level.endings)) return ok;
    if (!IsOneOf(kind, level.operators)) {
      ReportSyntaxError(token.line, token.text);
      return false;
    }
    const uint32_t line = token.line;
    const std::string op = token.text;
    const bool took = Take(token);
    bool right = false;
    if (level.tighter != nullptr) {
      right = ParseLevel(*level.tighter);
    } else {
      right = level.compare ? ParseConditionFactor() : ParsePrimary();
    }
    if (took && right) {
      StatementPtr<> statement;
      if (level.compare) {
        statement = MakeStatement<CMacroStatementCompare>(line);
      } else {
        statement = MakeStatement<CMacroStatementOperate>(line);
      }
      // The push stands before ok in the condition so that an earlier failure does not skip it.
      ok = PushOperatorStatement(std::move(statement), op, level.compare) && ok;
    } else {
      ok = false;
    }
  }
}

// Replaces the two topmost values by a reference to the statement that computes them. The right
// operand was pushed last, so it comes off first; swapping the pops would turn 5 - 3 into 3 - 5.
bool CMacroFile::PushOperatorStatement(StatementPtr<> statement, const std::string& op, bool compare) {
  if (m_values.size() < 2) return false;
  CMacroCommonValue right;
  CMacroCommonValue left;
  PopValue(right);
  PopValue(left);
  if (compare) {
    auto& comparison = static_cast<CMacroStatementCompare&>(*statement);
    comparison.m_left = std::move(left);
    comparison.m_right = std::move(right);
    comparison.m_operator = op;
  } else {
    auto& operation = static_cast<CMacroStatementOperate&>(*statement);
    operation.m_left = std::move(left);
    operation.m_right = std::move(right);
    operation.m_operator = op;
  }
  // Taken before the move, which leaves statement empty.
  CMacroStatementBase* temporary = statement.get();
  Insert(std::move(statement), 0);
  m_values.push_back(CMacroCommonValue::Reference(temporary));
  return true;
}

bool CMacroFile::ParseConditionFactor() { return ParseOperandOrGroup(true); }

bool CMacroFile::ParsePrimary() { return ParseOperandOrGroup(false); }

// A comparison (condition) or an operand (expression), or a parenthesised
// condition or expression.
bool CMacroFile::ParseOperandOrGroup(bool condition) {
  SLexToken token;
  if (!Look(token)) return false;
  const EMacroTokenKind kind = GetTokenKind(token);
  if (IsOperandStart(kind)) return condition ? ParseComparison() : ParseOperand();
  if (kind != eTokOpen) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  Take(token);
  // Lives until the group is closed, so parentheses inside parentheses add up towards the limit.
  const CNestingGuard guard(*this, token.line);
  if (!guard.Entered()) return false;
  const bool inner = condition ? ParseCondition() : ParseExpression();
  const bool close = TakeKeyword(eTokClose, token);
  return inner && close;
}

// Needs an operand, a comparison operator and another operand; a lone value is not a condition.
// The right side is parsed even without an operator, so its own errors show up as well.
bool CMacroFile::ParseComparison() {
  SLexToken token;
  if (!Look(token)) return false;
  if (!IsOperandStart(GetTokenKind(token))) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  const bool left = ParseOperand();
  SLexToken op;
  if (!Look(op)) return false;
  const bool hasOperator = IsComparison(GetTokenKind(op));
  if (hasOperator) {
    Take(op);
  } else {
    ReportSyntaxError(op.line, op.text);
  }
  const bool right = ParseOperand();
  if (!(left && hasOperator && right)) return false;
  return PushOperatorStatement(MakeStatement<CMacroStatementCompare>(op.line), op.text, true);
}

bool CMacroFile::ParseOperand() {
  SLexToken token;
  if (!Look(token)) return false;
  switch (GetTokenKind(token)) {
    case eTokIdentifier: return ParseVariable();
    case eTokInteger: Take(token); m_values.push_back(CMacroCommonValue::Integer(token.intValue)); return true;
    case eTokReal: Take(token); m_values.push_back(CMacroCommonValue::Floating(token.realValue)); return true;
    case eTokString:
      Take(token);
      // Drops the first and last character, the delimiters: a token of five characters gives a
      // string of three. The length check keeps size() - 2 from wrapping round on a shorter text,
      // which gives an empty string.
      m_values.push_back(CMacroCommonValue::String(token.text.size() >= 2 ? token.text.substr(1, token.text.size() - 2) : std::string()));
      return true;
    default: AddLocatedError(token.line, "syntax error '" + token.text + "'. Can't find Variable or value."); return false;
  }
}

// Pushes the plain variable first, because ParseSubscripts takes its base from the stack.
bool CMacroFile::ParseVariable() {
  SLexToken token;
  if (!Take(token)) return false;
  if (GetTokenKind(token) != eTokIdentifier) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  m_values.push_back(CMacroCommonValue::Variable(token.text));
  return ParseSubscripts();
}

// Each round pops the base, adds one index to it and pushes it back. For a[i][2] the base a gets
// the elements i and then 2, and ends as a single value of element type. An index is one operand,
// possibly subscripted itself as in a[b[1]], but not an expression.
bool CMacroFile::ParseSubscripts() {
  bool ok = true;
  while (true) {
    SLexToken token;
    if (!Look(token)) return false;
    const EMacroTokenKind kind = GetTokenKind(token);
    if (EndsSubscripts(kind)) return ok;
    if (kind != eTokOpenSubscript) {
      ReportSyntaxError(token.line, token.text);
      return false;
    }
    Take(token);
    // Released at the end of each round, so a[1][2] stays at one level while a[b[1]] reaches two.
    const CNestingGuard guard(*this, token.line);
    if (!guard.Entered()) return false;
    CMacroCommonValue base;
    const bool haveBase = PopValue(base);
    // Kept for the type check below, which runs after the index has been consumed and still has to
    // name it.
    SLexToken indexToken;
    if (!Look(indexToken)) return false;
    const bool index = ParseOperand();
    SLexToken close;
    if (!Take(close)) return false;
    const bool closed = GetTokenKind(close) == eTokCloseSubscript;
    if (!closed) ReportSyntaxError(close.line, close.text);
    if (!(haveBase && index && closed)) {
      ok = false;
      continue;
    }
    CMacroCommonValue subscript;
    PopValue(subscript);
    if (subscript.m_type != eMacroValueInteger && subscript.m_type != eMacroValueVariable && subscript.m_type != eMacroValueElement) {
      // A real or string index: named so that the failed load says why.
      ReportSyntaxError(indexToken.line, indexToken.text);
      ok = false;
      continue;
    }
    base.m_elements.push_back(std::move(subscript));
    base.m_type = eMacroValueElement;
    m_values.push_back(std::move(base));
  }
}

// Conditions: "||" loosest, then "&&"; their bottom is the condition factor.
const CMacroFile::SLevel& CMacroFile::ConditionChain() {
  // The tighter level comes first because the looser one stores its address; being static, both
  // outlive the returned reference.
  static const SLevel conjunction{{eTokAnd}, {eTokNewLine, eTokClose, eTokOr}, true, nullptr};
  static const SLevel condition{{eTokOr}, {eTokNewLine, eTokClose}, true, &conjunction};
  return condition;
}

// Arithmetic: shifts loosest, then "|", "&", "+ -", "* /"; bottom: primary.
const CMacroFile::SLevel& CMacroFile::ExpressionChain() {
  // Built from the tightest level outwards, each pointing to the one before. An operator added to
  // one level must also join the endings of the tighter levels, or they report it as an error
  // before its own level sees it. A comma is no ending here, which is why arguments are parsed as
  // operands.
  static const SLevel product{{eTokTimes, eTokDivide},
                                          {eTokEnd, eTokNewLine, eTokClose, eTokPlus, eTokMinus, eTokBitOr, eTokBitAnd, eTokShiftLeft, eTokShiftRight},
                                          false,
                                          nullptr};
  static const SLevel sum{{eTokPlus, eTokMinus}, {eTokEnd, eTokNewLine, eTokClose, eTokBitOr, eTokBitAnd, eTokShiftLeft, eTokShiftRight}, false, &product};
  static const SLevel bitAnd{{eTokBitAnd}, {eTokEnd, eTokNewLine, eTokClose, eTokBitOr, eTokShiftLeft, eTokShiftRight}, false, &sum};
  static const SLevel bitOr{{eTokBitOr}, {eTokEnd, eTokNewLine, eTokClose, eTokShiftLeft, eTokShiftRight}, false, &bitAnd};
  static const SLevel shift{{eTokShiftLeft, eTokShiftRight}, {eTokEnd, eTokNewLine, eTokClose}, false, &bitOr};
  return shift;
}
