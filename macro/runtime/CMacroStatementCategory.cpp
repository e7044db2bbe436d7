/*
 * Runs a command call: operands are resolved into local copies, the registry executes the command,
 * and its result or its errors move into this statement.
 */
#include "runtime/CMacroStatementCategory.h"

#include <memory>
#include <vector>

#include "commands/CMacroCategoryCmdList.h"

// The span doesn't own its values, so they are destroyed by hand; their memory belongs to the
// program.
CMacroStatementCategory::~CMacroStatementCategory() { std::destroy(m_arguments.begin(), m_arguments.end()); }

void CMacroStatementCategory::SetNames(const std::string& category, const std::string& property) {
  m_category = &category;
  m_property = &property;
}

bool CMacroStatementCategory::vfRun(CMacroVariableTable& variables) {
  std::vector<CMacroCommonValue> arguments;
  arguments.reserve(m_arguments.size());
  for (const CMacroCommonValue& argument : m_arguments) {
    const CMacroCommonValue* resolved = nullptr;
    if (!Resolve(argument, variables, resolved)) return false;
    arguments.push_back(*resolved);
  }
  CMacroCommonValue assigned;
  const bool hasAssigned = m_assigned != nullptr;
  if (hasAssigned) {
    const CMacroCommonValue* resolved = nullptr;
    if (!Resolve(*m_assigned, variables, resolved)) return false;
    assigned = *resolved;
  }
  // The arguments are copies, so the previous result can go before the
  // command makes its new one: a large result is not held twice.
  m_result = {};
  static const std::string kNoWorkPath;
  const std::string& workPath = m_workPath != nullptr ? *m_workPath : kNoWorkPath;
  if (m_registry.RunCategory(File(), static_cast<uint32_t>(m_line), *m_category, *m_property, workPath, arguments, hasAssigned ? &assigned : nullptr)) {
    m_result = m_registry.TakeMacroRunResult();
    return true;
  }
  // When the run continues after errors, a reference to this call reads false.
  m_result = CMacroCommonValue::Bool(false);
  // Also empties the registry's list, so the next failing call doesn't report these messages
  // again.
  return FailWith(m_registry.Errors());
}
