#include "regmodel/FileLines.h"

#include "regmodel/DefinitionCoding.h"
#include "winlayer/CStdioFile.h"

namespace reg {

namespace {

bool ReadAllLines(const char* path, std::vector<CString>& lines)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead)) return false;
    CString line;
    while (file.ReadString(line)) lines.push_back(line);
    return true;
}

}  // namespace

bool CFileLines::Load(const char* path, bool& encoded)
{
    Clear();
    encoded = false;
    if (path == nullptr || *path == '\0' || !ReadAllLines(path, m_lines)) {
        Clear();
        return false;
    }
    m_linesAsRead = m_lines;
    encoded = IsEncodedFile(m_lines);
    if (encoded && !DecodeLines(m_lines)) {
        Clear();
        return false;
    }
    m_count = static_cast<std::int64_t>(m_lines.size());
    m_position = 0;
    return true;
}

void CFileLines::Clear()
{
    m_lines.clear();
    m_linesAsRead.clear();
    m_count = -1;
    m_position = -1;
}

}  // namespace reg
