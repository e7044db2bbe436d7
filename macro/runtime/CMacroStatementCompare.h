#pragma once

#include "runtime/CMacroStatementBase.h"

// left op right for comparisons and "&&", "||"; the result is a bool.
class CMacroStatementCompare : public CMacroStatementBase {
 public:
  bool vfRun(CMacroVariableTable& variables) override;

  CMacroCommonValue m_left;
  CMacroCommonValue m_right;
  std::string m_operator;
};
