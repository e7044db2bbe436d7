/*
 * Evaluates a binary operator on two resolved operands and stores the value in m_result. vfRun
 * picks the path in a fixed order: strings, arrays, bit operators, bools, and last arithmetic,
 * where the type of the left operand decides. Both arithmetic paths share the Arithmetic template,
 * and a failing path returns before it assigns m_result.
 */
#include "runtime/CMacroStatementOperate.h"

#include <charconv>
#include <cmath>

namespace {

const char* const kArrayOperand = "Array variable cannot be calculated.";

// Truncated toward zero to 64 bits, low 32 bits kept; NaN and magnitudes of
// 2^63 or more give 0.
uint32_t FloatingToUnsigned(double value) {
  // Converting a double outside the int64_t range is undefined, hence the bound. Within it, -1.5
  // becomes -1 and then 4294967295, and 4294967298.0 keeps its low bits and gives 2.
  if (std::isnan(value) || std::fabs(value) >= 9223372036854775808.0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

bool ToText(const CMacroCommonValue& value, std::string& text) {
  switch (value.m_type) {
    case eMacroValueString: text = value.m_text; return true;
    case eMacroValueInteger: text = std::to_string(value.m_int); return true;
    case eMacroValueBool: text = value.m_bool ? "true" : "false"; return true;
    case eMacroValueFloating: {
      char buffer[64];
      // Six significant digits, independent of the locale: 1234567.0 gives 1.23457e+06. to_chars
      // writes no terminating zero, so the length comes from result.ptr.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.m_float, std::chars_format::general, 6);
      text.assign(buffer, result.ptr);
      return true;
    }
    default: return false;
  }
}

bool IsBitOperator(const std::string& op) { return op == "&" || op == "|" || op == "<<" || op == ">>"; }

}  // namespace

bool CMacroStatementOperate::vfRun(CMacroVariableTable& variables) {
  const CMacroCommonValue* left = nullptr;
  const CMacroCommonValue* right = nullptr;
  if (!Resolve(m_left, variables, left) || !Resolve(m_right, variables, right)) return false;
  // This must precede the array check: a string paired with an array goes to Concatenate, which
  // refuses it there.
  if (left->m_type == eMacroValueString || right->m_type == eMacroValueString) return Concatenate(*left, *right);
  if (left->m_type == eMacroValueArray || right->m_type == eMacroValueArray) return Fail(kArrayOperand);
  if (IsBitOperator(m_operator)) return RunBitOperator(*left, *right);
  // A bool gets this far only with an arithmetic operator, since RunBitOperator has already
  // refused it for the others.
  if (left->m_type == eMacroValueBool || right->m_type == eMacroValueBool) return Fail("internal error : CMacroStatementOperate::vfRun");
  if (left->m_type == eMacroValueInteger) return RunIntegerArithmetic(static_cast<uint32_t>(left->m_int), *right);
  return RunFloatingArithmetic(left->m_float, *right);
}

bool CMacroStatementOperate::Concatenate(const CMacroCommonValue& left, const CMacroCommonValue& right) {
  if (m_operator != "+") return Fail("Can't execute subtraction, multiplication or division, because the source values include both string and integer.");
  std::string leftText;
  std::string rightText;
  if (!ToText(left, leftText) || !ToText(right, rightText)) return Fail(kArrayOperand);
  m_result = CMacroCommonValue::String(leftText + rightText);
  return true;
}

bool CMacroStatementOperate::RunBitOperator(const CMacroCommonValue& left, const CMacroCommonValue& right) {
  if (left.m_type != eMacroValueInteger || right.m_type != eMacroValueInteger) {
    return Fail("Using \"" + m_operator + "\" operator, the statement has to be numerical value.");
  }
  const auto a = static_cast<uint32_t>(left.m_int);
  const auto b = static_cast<uint32_t>(right.m_int);
  uint32_t result = 0;
  if (m_operator == "&") {
    result = a & b;
  } else if (m_operator == "|") {
    result = a | b;
  } else if (b < 32) {
    // Shifting 32 bits by 32 or more is undefined in C++, so such counts leave result at 0; a
    // count of -1 is 4294967295 here and does the same. The right shift fills with zeros: -8 >> 1
    // gives 2147483644.
    result = m_operator == "<<" ? a << b : a >> b;
  }
  m_result = CMacroCommonValue::Integer(static_cast<int32_t>(result));
  return true;
}

// Any operator other than "+", "-" and "*" is taken as division. With uint32_t the results wrap: 3
// - 5 gives 4294967294, which the caller stores as -2, and -6 / 2 gives 2147483645.
template <class T>
bool CMacroStatementOperate::Arithmetic(T left, T right, T& result) {
  if (m_operator == "+") {
    result = left + right;
  } else if (m_operator == "-") {
    result = left - right;
  } else if (m_operator == "*") {
    result = left * right;
  } else {
    // Floating operands are held to this as well, so a zero divisor gives an error instead of
    // infinity or NaN.
    if (right == T(0)) return Fail("0 division.");
    result = left / right;
  }
  return true;
}

bool CMacroStatementOperate::RunIntegerArithmetic(uint32_t left, const CMacroCommonValue& right) {
  // A floating right operand loses its fraction before the operation: 7 * 2.9 is computed as 7 * 2
  // and gives 14.
  const uint32_t b = right.m_type == eMacroValueInteger ? static_cast<uint32_t>(right.m_int) : FloatingToUnsigned(right.m_float);
  uint32_t result = 0;
  if (!Arithmetic(left, b, result)) return false;
  m_result = CMacroCommonValue::Integer(static_cast<int32_t>(result));
  return true;
}

bool CMacroStatementOperate::RunFloatingArithmetic(double left, const CMacroCommonValue& right) {
  const double b = right.m_type == eMacroValueInteger ? static_cast<double>(right.m_int) : right.m_float;
  double result = 0.0;
  if (!Arithmetic(left, b, result)) return false;
  m_result = CMacroCommonValue::Floating(result);
  return true;
}
