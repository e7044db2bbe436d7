#include "runtime/CMacroStatementBase.h"

bool CMacroStatementBase::SetPosition(std::string file, int32_t fileCounter) {
  m_file = std::move(file);
  m_fileCounter = fileCounter;
  return true;
}

bool CMacroStatementBase::Fail(const std::string& message) {
  m_errors.AddError(m_file, m_line, message);
  return false;
}

bool CMacroStatementBase::Resolve(const CMacroCommonValue& value, const CMacroVariableTable& variables, const CMacroCommonValue*& resolved) {
  std::string error;
  if (ResolveMacroValue(value, variables, resolved, error)) return true;
  return Fail(error);
}
