#include "regmodel/FileLines.h"

#include "regmodel/DefinitionCoding.h"
#include "winlayer/CStdioFile.h"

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
    if (path == nullptr || *path == '\0' || !ReadAllLines(path, m_linesAsRead)) {
        Clear();
        return false;
    }
    encoded = IsEncodedFile(m_linesAsRead);
    m_encoded = encoded;
    if (encoded) {
        // Decoded straight from the lines as read: a large file is not copied
        // before decoding.
        m_lines.reserve(m_linesAsRead.size());
        for (const CString& line : m_linesAsRead) m_lines.push_back(DecodeLine(line));
    }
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
