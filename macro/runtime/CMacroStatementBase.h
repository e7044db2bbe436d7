#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "source/CErrorMessageTable.h"
#include "values/CMacroCommonValue.h"

inline constexpr uint32_t kNoJumpTarget = 0xFFFFFFFFu;

class CMacroStatementBase;

// Ends a statement: one made in its program's memory is destroyed there (the
// memory goes with the program), any other is deleted.
struct SStatementDisposal {
  SStatementDisposal() = default;
  // Implicit, so that a statement made with new is handed over as a plain
  // std::unique_ptr.
  template <class T>
  SStatementDisposal(std::default_delete<T> /*unused*/) {}
  void operator()(CMacroStatementBase* statement) const;
};

template <class T = CMacroStatementBase>
using StatementPtr = std::unique_ptr<T, SStatementDisposal>;

// One small statement over temporaries: its result value is what references
// (value type 5) to it read. A loaded program holds one or more per source
// line, so a statement points at its program's one copy of the file name and
// makes its error list only when it fails.
class CMacroStatementBase {
 public:
  CMacroStatementBase() = default;
  CMacroStatementBase(const CMacroStatementBase&) = delete;
  CMacroStatementBase& operator=(const CMacroStatementBase&) = delete;
  virtual ~CMacroStatementBase() = default;

  virtual bool vfRun(CMacroVariableTable& variables) = 0;

  // file must outlive the statement: the program's copy of the name.
  bool SetPosition(const std::string& file, int32_t fileCounter);
  const std::string& File() const { return *m_file; }

  // Appends the messages of the statement's last failure to dest and leaves
  // the statement without any.
  void MoveErrorsTo(CErrorMessageTable& dest);

  int32_t m_fileCounter = 0;
  int32_t m_line = 0;
  CMacroCommonValue m_result;
  uint32_t m_jumpTarget = kNoJumpTarget;
  bool m_break = false;
  const std::string* m_workPath = nullptr;

 protected:
  bool Fail(const std::string& message);
  // Takes over the messages of source, which is left empty; false.
  bool FailWith(CErrorMessageTable& source);
  // Reads an operand; on failure records the resolution message.
  bool Resolve(const CMacroCommonValue& value, const CMacroVariableTable& variables, const CMacroCommonValue*& resolved);

 private:
  friend class CMacroPrg;
  friend struct SStatementDisposal;

  CErrorMessageTable& ErrorList();

  inline static const std::string kNoFile;
  const std::string* m_file = &kNoFile;
  std::unique_ptr<CErrorMessageTable> m_errors;
  // Set by the program that made the statement in its own memory.
  bool m_inProgramMemory = false;
};
