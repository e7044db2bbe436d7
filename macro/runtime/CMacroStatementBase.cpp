/*
 * Gives statements their shared plumbing: disposal by where they were made, a source position, and
 * an error list created on first failure. Fail, FailWith and a failed Resolve record messages
 * there and return false, so vfRun can return their result directly.
 */
#include "runtime/CMacroStatementBase.h"

void SStatementDisposal::operator()(CMacroStatementBase* statement) const {
  // Only the destructor runs here, since delete would hand the program's memory to the heap.
  if (statement->m_inProgramMemory) {
    statement->~CMacroStatementBase();
  } else {
    delete statement;
  }
}

bool CMacroStatementBase::SetPosition(const std::string& file, int32_t fileCounter) {
  m_file = &file;
  m_fileCounter = fileCounter;
  return true;
}

void CMacroStatementBase::MoveErrorsTo(CErrorMessageTable& dest) {
  if (!m_errors) return;
  dest.Append(*m_errors);
  m_errors->Clear();
}

CErrorMessageTable& CMacroStatementBase::ErrorList() {
  if (!m_errors) m_errors = std::make_unique<CErrorMessageTable>();
  return *m_errors;
}

bool CMacroStatementBase::Fail(const std::string& message) {
  ErrorList().AddError(*m_file, m_line, message);
  return false;
}

bool CMacroStatementBase::FailWith(CErrorMessageTable& source) {
  ErrorList().Append(source);
  source.Clear();
  return false;
}

bool CMacroStatementBase::Resolve(const CMacroCommonValue& value, const CMacroVariableTable& variables, const CMacroCommonValue*& resolved) {
  std::string error;
  if (ResolveMacroValue(value, variables, resolved, error)) return true;
  return Fail(error);
}
