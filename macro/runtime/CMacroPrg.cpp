/*
 * Holds a macro's statements in one flat list cut into nodes and runs it node by node.
 * InsertMacroNode fills the list and leaves the state at ready; RunRequest claims the run, and
 * RunProgram then walks the nodes, following the jump targets that RunNode passes back. The atomic
 * m_state ties it together: the run reads it before a node and after each statement, and
 * RequestAbort changes it from outside, so transitions that could race use compare-exchange.
 * Errors gather in one list guarded by m_errorLock.
 */
#include "runtime/CMacroPrg.h"

#include <chrono>

#include <tq/clock.h>

#include "runtime/PathText.h"

namespace {
const char* const kNothingToRun = "Nothing macro sequence.";
const char* const kAborted = "Macro aborted.";
}  // namespace

std::span<CMacroCommonValue> CMacroPrg::Keep(std::span<CMacroCommonValue> values) {
  if (values.empty()) return {};
  auto* kept = static_cast<CMacroCommonValue*>(m_memory.allocate(values.size_bytes(), alignof(CMacroCommonValue)));
  // Constructs into raw memory, where plain assignment would act on objects that don't exist yet.
  // The source values stay alive, moved from, and their owner still destroys them.
  std::uninitialized_move(values.begin(), values.end(), kept);
  return {kept, values.size()};
}

bool CMacroPrg::InsertMacroNode(StatementPtr<> statement, int32_t mode) {
  if (!statement) {
    AddError("internal error: NULL macro registerd at CMacroPrg::InsertMacroNode()");
    return false;
  }
  m_state.store(eMacroPrgLoading);
  bool newNode = m_nodeStarts.empty() || mode == 1;
  if (!newNode && mode == 0) {
    // The new statement is compared with the first one of the last node, by file name, file
    // counter and line; a difference in any of them opens a node.
    const CMacroStatementBase& first = *m_statements[m_nodeStarts.back()];
    newNode = first.File() != statement->File() || first.m_fileCounter != statement->m_fileCounter || first.m_line != statement->m_line;
  }
  m_statements.push_back(std::move(statement));
  // Taken after the push, so size - 1 is the new statement's own index.
  if (newNode) m_nodeStarts.push_back(m_statements.size() - 1);
  m_state.store(eMacroPrgReady);
  return true;
}

CMacroPrg::Node CMacroPrg::NodeAt(std::size_t index) const {
  // The last node has no following start and runs to the end of the list. With starts {0, 2} and
  // five statements, node 0 holds 0 and 1, and node 1 holds 2 to 4.
  const std::size_t end = index + 1 < m_nodeStarts.size() ? m_nodeStarts[index + 1] : m_statements.size();
  return Node(m_statements).subspan(m_nodeStarts[index], end - m_nodeStarts[index]);
}

const std::string& CMacroPrg::FileName(const std::string& path) { return LineTable(path).first; }

std::vector<std::string> CMacroPrg::FileNames() const {
  std::vector<std::string> names;
  names.reserve(m_sourceLines.size());
  for (const auto& entry : m_sourceLines) names.push_back(entry.first);
  return names;
}

// A repeated name returns the string already stored. Set elements don't move when others are
// added, so pointers kept by statements stay valid.
const std::string& CMacroPrg::Name(const std::string& name) { return *m_names.insert(name).first; }

bool CMacroPrg::AddSourceLine(const std::string& file, uint32_t line, std::string_view text) {
  return LineTable(file).second.Add(line, text);
}

void CMacroPrg::ReserveSourceLines(const std::string& file, std::string_view source) { LineTable(file).second.Reserve(source); }

std::pair<const std::string, CSourceLineTable>& CMacroPrg::LineTable(const std::string& file) { return *m_sourceLines.try_emplace(file, &m_memory).first; }

void CMacroPrg::SetRunMonitor(int32_t value, uint64_t receiver, uint32_t code) {
  m_monitorValue = value;
  m_monitorReceiver = receiver;
  m_monitorCode = code;
}

void CMacroPrg::SetErrorHandler(bool stopOnError, uint64_t receiver, uint32_t code) {
  m_stopOnError = stopOnError;
  m_errorReceiver = receiver;
  m_errorCode = code;
}

bool CMacroPrg::RequestAbort() {
  // The order follows the run's own moves from running or step-running to breaking, so a change
  // between two tries is caught by a later one. A run that has already ended matches none and
  // keeps its final state.
  for (int32_t state : {eMacroPrgRunning, eMacroPrgStepRunning, eMacroPrgBreaking}) {
    int32_t expected = state;
    if (m_state.compare_exchange_strong(expected, eMacroPrgAborting)) return true;
  }
  return false;
}

void CMacroPrg::MoveErrorsTo(CErrorMessageTable& dest, std::mutex& destLock) {
  // Takes m_errorLock before destLock; code that holds both must use the same order or it can
  // deadlock.
  std::lock_guard lock(m_errorLock);
  if (m_errors.Empty()) return;
  std::lock_guard destGuard(destLock);
  dest.Append(m_errors);
  m_errors.Clear();
}

std::vector<std::string> CMacroPrg::ErrorMessages() {
  std::lock_guard lock(m_errorLock);
  return m_errors.Messages();
}

void CMacroPrg::AddError(const std::string& message) {
  std::lock_guard lock(m_errorLock);
  m_errors.AddError(message);
}

void CMacroPrg::AddError(const CMacroStatementBase& at, const std::string& message) {
  std::lock_guard lock(m_errorLock);
  m_errors.AddError(at.File(), at.m_line, message);
}

bool CMacroPrg::RunRequest() {
  int32_t state = m_state.load();
  switch (state) {
    case eMacroPrgEmpty: AddError(kNothingToRun); return false;
    case eMacroPrgLoading: AddError("Can't run macro, because file is loading now.."); return false;
    case eMacroPrgReady:
    case eMacroPrgFinished:
    case eMacroPrgAborted:
    case eMacroPrgError:
      if (m_nodeStarts.empty()) {
        AddError(kNothingToRun);
        AddError("run time error !");
        return false;
      }
      // Claims the run only if the state is still the one read above; otherwise it returns false
      // without a message.
      if (!m_state.compare_exchange_strong(state, eMacroPrgRunning)) return false;
      try {
        return RunProgram();
      } catch (...) {
        // The run ends as failed, so the program can run again; the caller
        // reports the exception.
        m_state.store(eMacroPrgError);
        throw;
      }
    case eMacroPrgRunning: AddError("internal error. Recieve run-request during running."); return false;
    case eMacroPrgStepRunning: AddError("internal error. Recieve run-request during step-running."); return false;
    case eMacroPrgBreaking: AddError("internal error. Recieve run-request during breaking."); return false;
    case eMacroPrgAborting: AddError("internal error. Recieve run-request during aborting."); return false;
    default: return false;
  }
}

// Makes the work path absolute before statements get a pointer to it. A path under two characters
// counts as relative, so an empty one becomes the macro file's folder plus a backslash.
void CMacroPrg::ResolveWorkPath() {
  const bool absolute = m_workPath.size() >= 2 && IsAbsoluteMacroPath(m_workPath);
  if (!absolute) m_workPath = GetFolderOfPath(m_macroFileName) + "\\" + m_workPath;
}

bool CMacroPrg::RunProgram() {
  ResolveWorkPath();
  bool failed = false;
  std::size_t index = 0;
  // A jump target is a node index, and one at or beyond the node count ends the loop like running
  // off the end.
  while (index < m_nodeStarts.size()) {
    if (m_statements[m_nodeStarts[index]]->m_break) {
      // Exchanged rather than stored, so an abort accepted just before isn't overwritten by the
      // break.
      for (int32_t state : {eMacroPrgRunning, eMacroPrgStepRunning}) {
        if (m_state.compare_exchange_strong(state, eMacroPrgBreaking)) break;
      }
    }
    int32_t state = m_state.load();
    while (state == eMacroPrgBreaking) {
      tq::clock::sleep_for(std::chrono::milliseconds(10));
      state = m_state.load();
    }
    if (state == eMacroPrgFinished) return true;
    if (state == eMacroPrgAborting || state == eMacroPrgAborted) {
      AddError(kAborted);
      return false;
    }
    if (state != eMacroPrgRunning && state != eMacroPrgStepRunning) {
      AddError("internal error.");
      return false;
    }
    bool result = false;
    // The first argument is a copy, so RunNode can write the next position into the loop's own
    // index while still using the current one.
    if (!RunNode(index, index, failed, result)) return result;
  }
  return EndRun(failed);
}

bool CMacroPrg::RunNode(std::size_t index, std::size_t& next, bool& failed, bool& result) {
  next = index + 1;
  for (const auto& statement : NodeAt(index)) {
    statement->m_workPath = &m_workPath;
    if (!statement->vfRun(m_variables)) {
      // Never reset during the run, so a run that continues past an error still ends as failed.
      failed = true;
      {
        // The statement's own messages and the closing line go in under one lock, so another
        // thread can't collect them half written.
        std::lock_guard lock(m_errorLock);
        statement->MoveErrorsTo(m_errors);
        m_errors.AddError(statement->File(), statement->m_line, "run time error !");
      }
      if (m_stopOnError) {
        int32_t running = eMacroPrgRunning;
        // If an abort came first the exchange fails, and the check below ends the run as aborted
        // instead.
        if (m_state.compare_exchange_strong(running, eMacroPrgError)) return result = false, false;
      } else if (m_errorReceiver != 0) {
        std::lock_guard lock(m_errorLock);
        m_errors.Clear();
      }
    }
    const int32_t state = m_state.load();
    if (state == eMacroPrgAborting || state == eMacroPrgAborted) {
      AddError(*statement, kAborted);
      return result = false, false;
    }
    // A jump skips the rest of the node's statements.
    if (statement->m_jumpTarget != kNoJumpTarget) {
      next = statement->m_jumpTarget;
      break;
    }
  }
  // After a step the run goes back to breaking and waits before the next node; in a normal run the
  // exchange fails and changes nothing.
  int32_t stepping = eMacroPrgStepRunning;
  m_state.compare_exchange_strong(stepping, eMacroPrgBreaking);
  return true;
}

bool CMacroPrg::EndRun(bool failed) {
  int32_t running = eMacroPrgRunning;
  if (m_state.compare_exchange_strong(running, failed ? eMacroPrgError : eMacroPrgFinished)) return !failed;
  // An abort accepted after the last statement still ends the run as aborted.
  AddError(kAborted);
  return false;
}
