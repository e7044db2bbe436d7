/*
 * Declares one class for all control types: m_controlType selects the action, and the condition
 * and targets matter only to the types that use them.
 */
#pragma once

#include "runtime/CMacroStatementBase.h"

enum EMacroControlType : int32_t {
  eMacroControlIf = 0,
  eMacroControlElseIf = 1,
  eMacroControlElse = 2,
  eMacroControlEndIf = 3,
  eMacroControlLoop = 4,
  eMacroControlLoopBack = 5,
  eMacroControlEndLoop = 6,
  eMacroControlJumpToEndIf = 7,
};

// Branches, loop tests, jumps and the parser's position markers.
class CMacroStatementControl : public CMacroStatementBase {
 public:
  bool vfRun(CMacroVariableTable& variables) override;

  CMacroCommonValue m_condition;
  int32_t m_controlType = eMacroControlElse;
  // Also the destination of eMacroControlLoopBack and eMacroControlJumpToEndIf, which jump without
  // testing m_condition.
  uint32_t m_trueTarget = kNoJumpTarget;
  uint32_t m_falseTarget = kNoJumpTarget;

 private:
  bool RunIf(CMacroVariableTable& variables);
  bool RunLoop(CMacroVariableTable& variables);
  bool Branch(CMacroVariableTable& variables, const char* where);
};
