#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tq/win32/regular_file.h"
#include "winlayer/CString.h"

namespace reg {

// A definition file as lines, recognised and decoded when encoded. The lines
// as read stay beside the decoded ones for messages; a plain file's lines are
// kept once, as both.
class CFileLines
{
public:
    // Far beyond any register definition file: a larger file, or one of more
    // lines, is refused before it takes the memory of its items.
    static constexpr std::uintmax_t kMaxFileBytes = tq::win32::max_source_file_bytes;
    static constexpr std::size_t kMaxLines = 1u << 18;

    virtual ~CFileLines() = default;

    // False for an empty path, a file that cannot be read (a folder or a
    // FIFO among them), one above the limits (refused from its size, unread)
    // or memory that runs out while it is read; everything is then cleared.
    bool Load(const char* path, bool& encoded);
    void Clear();

    std::int64_t GetCount() const { return m_count; }
    std::int64_t GetPosition() const { return m_position; }
    const std::vector<CString>& Lines() const { return m_encoded ? m_lines : m_linesAsRead; }
    const std::vector<CString>& LinesAsRead() const { return m_linesAsRead; }

private:
    std::vector<CString> m_lines;  // decoded; empty for a plain file
    std::vector<CString> m_linesAsRead;
    bool m_encoded = false;
    std::int64_t m_count = -1;
    std::int64_t m_position = -1;
};

}  // namespace reg
