#pragma once

#include <cstdint>
#include <string>

#include "source/CErrorMessageTable.h"
#include "values/CMacroCommonValue.h"

inline constexpr uint32_t kNoJumpTarget = 0xFFFFFFFFu;

// One small statement over temporaries: its result value is what references
// (value type 5) to it read.
class CMacroStatementBase {
 public:
  CMacroStatementBase() = default;
  CMacroStatementBase(const CMacroStatementBase&) = delete;
  CMacroStatementBase& operator=(const CMacroStatementBase&) = delete;
  virtual ~CMacroStatementBase() = default;

  virtual bool vfRun(CMacroVariableTable& variables) = 0;

  bool SetPosition(std::string file, int32_t fileCounter);

  std::string m_file;
  int32_t m_fileCounter = 0;
  int32_t m_line = 0;
  CMacroCommonValue m_result;
  CErrorMessageTable m_errors;
  uint32_t m_jumpTarget = kNoJumpTarget;
  bool m_break = false;
  const std::string* m_workPath = nullptr;

 protected:
  bool Fail(const std::string& message);
  // Reads an operand; on failure records the resolution message.
  bool Resolve(const CMacroCommonValue& value, const CMacroVariableTable& variables, const CMacroCommonValue*& resolved);
};
