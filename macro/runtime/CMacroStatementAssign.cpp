#include "runtime/CMacroStatementAssign.h"

bool CMacroStatementAssign::vfRun(CMacroVariableTable& variables) {
  const CMacroCommonValue* resolved = nullptr;
  if (!Resolve(m_source, variables, resolved)) return false;
  // A copy: the source may lie inside the variable that is replaced.
  CMacroCommonValue value = *resolved;
  const bool element = m_destination.m_type == eMacroValueElement;
  const auto found = variables.find(m_destination.m_text);
  if (found != variables.end()) {
    if (!element) {
      found->second = std::move(value);
      return true;
    }
    if (!AssignArrayElement(found->second, variables, m_destination, &value)) return Fail("failed to update array variable");
    return true;
  }
  if (!element) {
    variables.emplace(m_destination.m_text, std::move(value));
    return true;
  }
  CMacroCommonValue fresh;
  if (!AssignArrayElement(fresh, variables, m_destination, &value)) return Fail("failed to update array variable");
  variables.emplace(m_destination.m_text, std::move(fresh));
  return true;
}
