/*
 * Records line texts in one shared buffer, with m_lines kept sorted so that a binary search finds
 * a line already entered.
 */
#include "runtime/CSourceLineTable.h"

#include <algorithm>

void CSourceLineTable::Reserve(std::string_view source) {
  m_texts.reserve(source.size());
  m_lines.reserve(static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1);
}

bool CSourceLineTable::Add(uint32_t line, std::string_view text) {
  auto at = m_lines.end();
  if (!m_lines.empty() && m_lines.back().line >= line) {
    at = std::lower_bound(m_lines.begin(), m_lines.end(), line, [](const SLine& entry, uint32_t wanted) { return entry.line < wanted; });
    if (at != m_lines.end() && at->line == line) return true;
  }
  // The text of a line entered out of order still goes at the end; only its entry is sorted in, so
  // existing offsets stay valid.
  const std::size_t offset = m_texts.size();
  m_texts.append(text);
  m_lines.insert(at, {line, offset, text.size()});
  return true;
}
