#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// An ordered list of already formatted messages, oldest first.
class CErrorMessageTable {
 public:
  virtual ~CErrorMessageTable() = default;

  // "error : " + message.
  bool AddError(const std::string& message);
  // file, "(" line ")" when line >= 1, ": error : " + message.
  bool AddError(const std::string& file, int32_t line, const std::string& message);
  // The unlocated message for an exception that reached an exported
  // function: "Memory allocation error" for std::bad_alloc, else its own
  // text. Never throws; when even that message finds no memory, none is added.
  void AddException(const std::exception& error) noexcept;
  void Append(const CErrorMessageTable& other);

  uint32_t Count() const { return static_cast<uint32_t>(m_messages.size()); }
  // The message at index, or an empty text that stays valid.
  const std::string& At(uint32_t index) const { return index < m_messages.size() ? m_messages[index] : m_empty; }
  bool Empty() const { return m_messages.empty(); }
  void Clear() { m_messages.clear(); }
  const std::vector<std::string>& Messages() const { return m_messages; }

 private:
  std::vector<std::string> m_messages;
  const std::string m_empty;
};
