#pragma once

#include "runtime/CMacroStatementBase.h"

// destination = source, where destination is a variable or an array element.
class CMacroStatementAssign : public CMacroStatementBase {
 public:
  bool vfRun(CMacroVariableTable& variables) override;

  CMacroCommonValue m_source;
  CMacroCommonValue m_destination;
};
