#pragma once

#include "runtime/CMacroStatementBase.h"

// left op right for "+", "-", "*", "/", "&", "|", "<<", ">>". Integer
// arithmetic is unsigned 32-bit; the left operand decides integer or floating.
class CMacroStatementOperate : public CMacroStatementBase {
 public:
  bool vfRun(CMacroVariableTable& variables) override;

  CMacroCommonValue m_left;
  CMacroCommonValue m_right;
  std::string m_operator;

 private:
  bool Concatenate(const CMacroCommonValue& left, const CMacroCommonValue& right);
  bool RunBitOperator(const CMacroCommonValue& left, const CMacroCommonValue& right);
  bool RunIntegerArithmetic(uint32_t left, const CMacroCommonValue& right);
  bool RunFloatingArithmetic(double left, const CMacroCommonValue& right);
  template <class T>
  bool Arithmetic(T left, T right, T& result);
};
