/*
 * Evaluates a comparison or logical operator on two resolved operands and stores the outcome as a
 * Bool in m_result. Type checks come first, and a failure leaves the previous result in place.
 */
#include "runtime/CMacroStatementCompare.h"

#include <cmath>

namespace {

// An operator not matched above the last line is treated as >=.
template <class T>
bool Compare(const std::string& op, const T& a, const T& b) {
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  return a >= b;
}

bool IsTrue(const CMacroCommonValue& value) {
  switch (value.m_type) {
    case eMacroValueInteger: return value.m_int != 0;
    // NaN counts as true.
    case eMacroValueFloating: return value.m_float != 0.0 || std::isnan(value.m_float);
    default: return value.m_bool;
  }
}

double AsFloating(const CMacroCommonValue& value) { return value.m_type == eMacroValueInteger ? value.m_int : value.m_float; }

bool IsTextOrFlag(EMacroValueType type) { return type == eMacroValueString || type == eMacroValueBool; }

}  // namespace

bool CMacroStatementCompare::vfRun(CMacroVariableTable& variables) {
  const CMacroCommonValue* left = nullptr;
  const CMacroCommonValue* right = nullptr;
  // Both operands are resolved before the operator is looked at, so && and || don't short-circuit:
  // an unresolvable right side fails the statement even when the left already decides.
  if (!Resolve(m_left, variables, left) || !Resolve(m_right, variables, right)) return false;
  const bool sameType = left->m_type == right->m_type;
  // Strings and Bools compare only with their own type: "5" against 5 fails, while 5 against 5.0
  // goes on.
  if (!sameType && (IsTextOrFlag(left->m_type) || IsTextOrFlag(right->m_type))) return Fail("Can't compare string and value.");
  if (left->m_type == eMacroValueArray || right->m_type == eMacroValueArray) return Fail("Can't compare array");
  bool outcome = false;
  if (m_operator == "&&" || m_operator == "||") {
    if (left->m_type == eMacroValueString) return Fail("Can't compare string by \"" + m_operator + "\" operand.");
    outcome = m_operator == "&&" ? IsTrue(*left) && IsTrue(*right) : IsTrue(*left) || IsTrue(*right);
  } else if (sameType && left->m_type == eMacroValueInteger) {
    outcome = Compare(m_operator, left->m_int, right->m_int);
  } else if (sameType && left->m_type == eMacroValueString) {
    outcome = Compare(m_operator, left->m_text, right->m_text);
  } else if (sameType && left->m_type == eMacroValueBool) {
    outcome = Compare(m_operator, left->m_bool, right->m_bool);
  } else {
    // A mixed pair is compared as doubles, so integer 2 < 2.5 holds instead of the fraction being
    // cut off.
    outcome = Compare(m_operator, AsFloating(*left), AsFloating(*right));
  }
  m_result = CMacroCommonValue::Bool(outcome);
  return true;
}
