#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

// The texts of the source lines of one macro file, by line number. A program
// records one per statement line, so the texts share one buffer instead of
// taking an allocation each.
class CSourceLineTable {
 public:
  // The table's room comes from memory, which must outlive it.
  explicit CSourceLineTable(std::pmr::memory_resource* memory) : m_lines(memory), m_texts(memory) {}

  // Enters text under line; a line that already has a text keeps it.
  bool Add(uint32_t line, std::string_view text);
  // Room for the statement lines of a source text at once, so that the
  // table does not copy itself while a file is read.
  void Reserve(std::string_view source);

 private:
  struct SLine {
    uint32_t line;
    std::size_t offset;
    std::size_t length;
  };
  // Sorted by line; the parser reads a file top down, so entries are
  // appended in order.
  std::pmr::vector<SLine> m_lines;
  std::pmr::string m_texts;
};
