#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/CMacroStatementBase.h"
#include "runtime/CProgramMemory.h"
#include "runtime/CSourceLineTable.h"

enum EMacroPrgState : int32_t {
  eMacroPrgEmpty = 0,
  eMacroPrgLoading = 1,
  eMacroPrgReady = 2,
  eMacroPrgRunning = 3,
  eMacroPrgStepRunning = 4,
  eMacroPrgBreaking = 5,
  eMacroPrgFinished = 6,
  eMacroPrgAborting = 7,
  eMacroPrgAborted = 8,
  eMacroPrgError = 9,
};

// The executable form of a loaded macro: statements grouped into nodes (one
// source line each), the variables, the run state and the error list. Runs on
// the calling thread; only RequestAbort and MoveErrorsTo may come from
// another thread.
class CMacroPrg {
 public:
  using Node = std::span<const StatementPtr<>>;

  virtual ~CMacroPrg() = default;

  // Makes a statement in the program's own memory: a loaded program holds
  // thousands, which then share a few large allocations. The statement must
  // not outlive the program.
  template <class T, class... TArgs>
  StatementPtr<T> Make(TArgs&&... args);
  // Moves values into the program's memory. Whoever keeps the span destroys
  // the values, before the program ends.
  std::span<CMacroCommonValue> Keep(std::span<CMacroCommonValue> values);

  // mode 0 joins the last node when the position matches, 1 always opens a
  // node, any other mode joins the last node.
  bool InsertMacroNode(StatementPtr<> statement, int32_t mode);
  // The program's one copy of a source file name, which statements point at.
  const std::string& FileName(const std::string& path);
  // Every source file name the program has taken, each once.
  std::vector<std::string> FileNames() const;
  // The program's one copy of a command or property name, which command
  // statements point at instead of holding their own.
  const std::string& Name(const std::string& name);
  bool AddSourceLine(const std::string& file, uint32_t line, std::string_view text);
  void ReserveSourceLines(const std::string& file, std::string_view source);
  bool RunRequest();

  std::size_t NodeCount() const { return m_nodeStarts.size(); }
  // The statements of node `index`, in order.
  Node NodeAt(std::size_t index) const;
  CMacroVariableTable& Variables() { return m_variables; }

  void SetWorkPath(std::string path) { m_workPath = std::move(path); }
  const std::string& WorkPath() const { return m_workPath; }
  void SetMacroFileName(std::string name) { m_macroFileName = std::move(name); }
  void SetRunMonitor(int32_t value, uint64_t receiver, uint32_t code);
  void SetErrorHandler(bool stopOnError, uint64_t receiver, uint32_t code);

  EMacroPrgState State() const { return static_cast<EMacroPrgState>(m_state.load()); }
  // Running, step-running or breaking becomes aborting; false otherwise.
  bool RequestAbort();

  // Appends the program's messages to dest and empties its list; nothing
  // happens when the list is empty. dest must be guarded by destLock.
  void MoveErrorsTo(CErrorMessageTable& dest, std::mutex& destLock);
  std::vector<std::string> ErrorMessages();

 private:
  bool RunProgram();
  void ResolveWorkPath();
  // Runs node `index`; false ends the run with `result`.
  bool RunNode(std::size_t index, std::size_t& next, bool& failed, bool& result);
  bool EndRun(bool failed);
  void AddError(const std::string& message);
  void AddError(const CMacroStatementBase& at, const std::string& message);
  // The source-line table of a file, made on first use.
  std::pair<const std::string, CSourceLineTable>& LineTable(const std::string& file);

  // What Make and Keep hand out, and the room of the tables below; released
  // after all of them.
  CProgramMemory m_memory;
  // By file name; the keys are the names the statements point at, so the
  // table outlives them.
  std::map<std::string, CSourceLineTable> m_sourceLines;
  std::set<std::string> m_names;
  // All statements in program order; node i holds those from m_nodeStarts[i]
  // up to the start of the next node.
  std::pmr::vector<StatementPtr<>> m_statements{&m_memory};
  std::pmr::vector<std::size_t> m_nodeStarts{&m_memory};
  CMacroVariableTable m_variables;
  std::mutex m_errorLock;
  CErrorMessageTable m_errors;
  std::atomic<int32_t> m_state{eMacroPrgEmpty};
  std::string m_workPath;
  std::string m_macroFileName;
  int32_t m_monitorValue = -1;
  uint64_t m_monitorReceiver = 0;
  uint32_t m_monitorCode = 0;
  bool m_stopOnError = true;
  uint64_t m_errorReceiver = 0;
  uint32_t m_errorCode = 0;
};

template <class T, class... TArgs>
StatementPtr<T> CMacroPrg::Make(TArgs&&... args) {
  StatementPtr<T> statement(new (m_memory.allocate(sizeof(T), alignof(T))) T(std::forward<TArgs>(args)...));
  statement->m_inProgramMemory = true;
  return statement;
}
