/*
 * Formats errors into text and keeps them in order of arrival, including those taken over from
 * another table.
 */
#include "source/CErrorMessageTable.h"

#include <new>

bool CErrorMessageTable::AddError(const std::string& message) {
  m_messages.push_back("error : " + message);
  return true;
}

bool CErrorMessageTable::AddError(const std::string& file, int32_t line, const std::string& message) {
  std::string text = file;
  // A line below 1 leaves out the parentheses, giving "name: error : text".
  if (line >= 1) text += "(" + std::to_string(line) + ")";
  text += ": error : " + message;
  m_messages.push_back(std::move(text));
  return true;
}

void CErrorMessageTable::AddException(const std::exception& error) noexcept {
  try {
    AddError(dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "Memory allocation error" : error.what());
  } catch (const std::exception&) {
    // Not even the message found memory: the caller's result says enough.
  }
}

void CErrorMessageTable::Append(const CErrorMessageTable& other) {
  // A vector must not insert a range of its own elements, because growing can invalidate the
  // source iterators; appending a table to itself therefore goes through a copy.
  if (&other == this) {
    const std::vector<std::string> copy = other.m_messages;
    m_messages.insert(m_messages.end(), copy.begin(), copy.end());
    return;
  }
  m_messages.insert(m_messages.end(), other.m_messages.begin(), other.m_messages.end());
}
