/*
 * Runs one control statement by settling where execution goes next. vfRun clears m_jumpTarget,
 * then sends tests to Branch, while unconditional jumps copy m_trueTarget. Pure position markers
 * succeed with kNoJumpTarget still set.
 */
#include "runtime/CMacroStatementControl.h"

bool CMacroStatementControl::vfRun(CMacroVariableTable& variables) {
  // A target left from an earlier run must never be followed.
  m_jumpTarget = kNoJumpTarget;
  switch (m_controlType) {
    case eMacroControlIf:
    case eMacroControlElseIf: return RunIf(variables);
    case eMacroControlLoop: return RunLoop(variables);
    case eMacroControlLoopBack:
    case eMacroControlJumpToEndIf: m_jumpTarget = m_trueTarget; return true;
    case eMacroControlElse:
    case eMacroControlEndIf:
    case eMacroControlEndLoop: return true;
    default: return Fail("unknown control operand.");
  }
}

bool CMacroStatementControl::RunIf(CMacroVariableTable& variables) { return Branch(variables, "RunIf"); }

bool CMacroStatementControl::RunLoop(CMacroVariableTable& variables) { return Branch(variables, "RunLoop"); }

bool CMacroStatementControl::Branch(CMacroVariableTable& variables, const char* where) {
  const CMacroCommonValue* condition = nullptr;
  if (!Resolve(m_condition, variables, condition)) return false;
  // Nothing is converted to bool: an integer condition of 1 fails here too, and m_jumpTarget keeps
  // the kNoJumpTarget set by vfRun.
  if (condition->m_type != eMacroValueBool) return Fail(std::string("internal error : invalid eType at CMacroStatementControl::") + where);
  m_jumpTarget = condition->m_bool ? m_trueTarget : m_falseTarget;
  return true;
}
