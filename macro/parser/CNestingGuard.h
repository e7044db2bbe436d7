#pragma once

#include "file/CMacroFile.h"

// Counts one level of if/loop blocks, parentheses or subscripts while it
// lives. Entering a level beyond the limit reports it and stops the parse.
class CMacroFile::CNestingGuard {
 public:
  CNestingGuard(CMacroFile& file, uint32_t line) : m_file(file) {
    m_entered = ++m_file.m_nesting <= kMaxNesting;
    if (!m_entered && !m_file.m_tooDeep) {
      m_file.AddLocatedError(line, "syntax error (nesting is too deep.)");
      m_file.m_tooDeep = true;
    }
  }
  ~CNestingGuard() { --m_file.m_nesting; }
  CNestingGuard(const CNestingGuard&) = delete;
  CNestingGuard& operator=(const CNestingGuard&) = delete;

  bool Entered() const { return m_entered; }

 private:
  CMacroFile& m_file;
  bool m_entered;
};
