/*
 * Collects the bracketed section names of a text file into a fixed set of slots. ReadSectionNames
 * opens m_path, reads it piece by piece, keeps the names that pass its filter and closes the
 * stream; GetName then serves the first m_count slots.
 */
#include "winlayer/CPresetSectionFile.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr int kPresetPieceSize = 128;  // pieces of up to 127 characters

}  // namespace

CPresetSectionFile::CPresetSectionFile(const char* path)
{
    SetPath(path);
}

int CPresetSectionFile::ReadSectionNames()
{
    // When disabled, the names read earlier stay; past this point the count restarts at 0, even if
    // the open then fails.
    if (!m_enabled) return 0;
    m_count = 0;
    if (m_path.size() > kMaxPath) return 0;
    Close();
    m_stream = std::make_unique<CStdioFile>();
    if (!m_stream->Open(m_path.c_str(), CFile::modeRead)) {
        m_stream.reset();
        return 0;
    }
    char piece[kPresetPieceSize];
    while (m_count < kMaxNames) {
        const int length = m_stream->ReadPiece(piece, kPresetPieceSize);
        if (length == 0) break;
        if (piece[0] != '[') continue;
        // The name lands in the next free slot, which only a counted name
        // keeps.
        const std::string_view rest(piece + 1, static_cast<std::size_t>(length - 1));
        // "[Abc]" leaves "Abc]" in rest and "Abc" in name. Without a ']' find gives npos, so
        // kMaxNameLength alone sets the limit.
        const std::string_view name = rest.substr(0, std::min(rest.find(']'), std::size_t{kMaxNameLength}));
        std::string& slot = m_names[static_cast<std::size_t>(m_count)];
        slot = name;
        if (!name.empty() && name.size() <= kMaxCountedLength && name != "LastTimeSettings") {
            ++m_count;
        } else {
            slot.clear();
        }
    }
    Close();
    return m_count;
}

void CPresetSectionFile::Close()
{
    if (m_stream) m_stream->Close();
    m_stream.reset();
}

std::string CPresetSectionFile::GetName(int index) const
{
    if (index < 0 || index >= m_count) return {};
    return m_names[static_cast<std::size_t>(index)];
}
