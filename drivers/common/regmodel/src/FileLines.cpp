#include "regmodel/FileLines.h"

#include "regmodel/DefinitionCoding.h"
#include "winlayer/CStdioFile.h"

#include <new>

namespace reg {

namespace {

bool ReadAllLines(const char* path, std::vector<CString>& lines)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead) || file.GetLength() > CFileLines::kMaxFileBytes) return false;
    CString line;
    while (file.ReadString(line)) {
        if (lines.size() == CFileLines::kMaxLines) return false;
        lines.push_back(std::move(line));
    }
    return true;
}

}  // namespace

bool CFileLines::Load(const char* path, bool& encoded)
{
    Clear();
    encoded = false;
    try {
        if (path == nullptr || *path == '\0' || !ReadAllLines(path, m_linesAsRead)) {
            Clear();
            return false;
        }
        m_encoded = IsEncodedFile(m_linesAsRead);
        if (m_encoded) {
            // Decoded straight from the lines as read: a large file is not
            // copied before decoding.
            m_lines.reserve(m_linesAsRead.size());
            for (const CString& line : m_linesAsRead) m_lines.push_back(DecodeLine(line));
        }
    } catch (const std::bad_alloc&) {
        // Memory that runs out while the file is read fails this load.
        Clear();
        return false;
    }
    encoded = m_encoded;
    m_count = static_cast<std::int64_t>(m_linesAsRead.size());
    m_position = 0;
    return true;
}

void CFileLines::Clear()
{
    m_lines.clear();
    m_linesAsRead.clear();
    m_encoded = false;
    m_count = -1;
    m_position = -1;
}

}  // namespace reg
