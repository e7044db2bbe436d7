#include "runtime/CMacroStatementAssign.h"

#include <utility>

bool CMacroStatementAssign::vfRun(CMacroVariableTable& variables) {
  const CMacroCommonValue* resolved = nullptr;
  if (!Resolve(m_source, variables, resolved)) return false;
  // A statement's result is read by this assignment alone and is taken, so a
  // large one (a CSV file's rows) is not kept twice. Anything else is copied:
  // it may lie inside the variable that is replaced.
  CMacroStatementBase* const producer = m_source.m_type == eMacroValueReference ? m_source.m_reference : nullptr;
  CMacroCommonValue value;
  if (producer != nullptr && resolved == &producer->m_result) {
    value = std::move(producer->m_result);
  } else {
    value = *resolved;
  }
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
