#pragma once

#include <cstdint>
#include <vector>

#include "winlayer/CString.h"

namespace reg {

// A definition file as lines, recognised and decoded when encoded. The lines
// as read stay beside the decoded ones for messages.
class CFileLines
{
public:
    virtual ~CFileLines() = default;

    // False for an empty path or a file that cannot be read (a folder or a
    // FIFO among them); everything is then cleared.
    bool Load(const char* path, bool& encoded);
    void Clear();

    std::int64_t GetCount() const { return m_count; }
    std::int64_t GetPosition() const { return m_position; }
    const std::vector<CString>& Lines() const { return m_lines; }
    const std::vector<CString>& LinesAsRead() const { return m_linesAsRead; }

private:
    std::vector<CString> m_lines;
    std::vector<CString> m_linesAsRead;
    std::int64_t m_count = -1;
    std::int64_t m_position = -1;
};

}  // namespace reg
