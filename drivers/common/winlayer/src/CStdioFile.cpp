/*
 * Puts a buffered C stream on the descriptor that CFile opens and translates line ends: LF is
 * written as CR LF, and CR LF is read as LF. After a successful Open the stream owns the
 * descriptor, so Close goes through fclose. Write and close failures are remembered in m_failed
 * until the next Open clears it.
 */
#include "winlayer/CStdioFile.h"

#include <string>

namespace {

constexpr int kPieceSize = 256;  // pieces of up to 255 characters

// The "+" that the flags ask for together with modeWrite would need a
// readable descriptor on Linux; the write-only descriptor of modeWrite has
// none, so the stream writes only, as the flags mean.
const char* StreamMode(unsigned flags)
{
    // fdopen never truncates, not even with "w"; the flags given to the earlier open have already
    // settled whether old content goes.
    if ((flags & CFile::modeCreate) != 0) return (flags & CFile::modeNoTruncate) != 0 ? "a" : "w";
    if ((flags & CFile::modeWrite) != 0) return "w";
    return (flags & CFile::modeReadWrite) != 0 ? "r+" : "r";
}

}  // namespace

CStdioFile::~CStdioFile()
{
    CStdioFile::Close();
}

void CStdioFile::Close()
{
    if (m_pStream == nullptr) {
        CFile::Close();
        return;
    }
    // fclose flushes the buffer, so a failed write may show only here. It closes the descriptor
    // too, which is why m_hFile is merely reset: closing that number again could hit another file.
    if (std::fclose(m_pStream) != 0) m_failed = true;
    m_pStream = nullptr;
    m_hFile = -1;
}

bool CStdioFile::Open(const char* path, unsigned flags)
{
    Close();
    // The reset follows Close, which may have recorded a failure of the previous file.
    m_failed = false;
    if (!CFile::Open(path, flags)) return false;
    m_pStream = ::fdopen(m_hFile, StreamMode(flags));
    if (m_pStream == nullptr) {
        CFile::Close();
        return false;
    }
    return true;
}

void CStdioFile::WriteString(const char* text)
{
    if (text != nullptr) WriteText(text);
}

void AppendTextModeBytes(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
}

void CStdioFile::WriteText(std::string_view text)
{
    if (m_pStream == nullptr) {
        m_failed = true;
        return;
    }
    std::string bytes;
    AppendTextModeBytes(bytes, text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_pStream) != bytes.size()) m_failed = true;
}

int CStdioFile::ReadTranslated()
{
    // One object reads its stream from one thread at a time.
    const int c = getc_unlocked(m_pStream);
    if (c != '\r') return c;
    const int next = getc_unlocked(m_pStream);
    if (next == '\n') return next;
    // A CR without LF is passed on as it is, and the character after it goes back for the next
    // read.
    if (next != EOF) std::ungetc(next, m_pStream);
    return c;
}

int CStdioFile::ReadPiece(char* buffer, int size)
{
    // A piece needs room for at least one character and the terminator.
    if (m_pStream == nullptr || buffer == nullptr || size < 2) return 0;
    int length = 0;
    while (length < size - 1) {
        const int c = ReadTranslated();
        if (c == EOF) break;
        buffer[length++] = static_cast<char>(c);
        // The line end stays in the piece, which is how ReadString tells a finished line from a
        // cut one.
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return length;
}

bool CStdioFile::ReadString(CString& line)
{
    line.Empty();
    std::string text;
    char piece[kPieceSize];
    bool gotAny = false;
    while (const int length = ReadPiece(piece, kPieceSize)) {
        gotAny = true;
        const std::string_view part(piece, static_cast<std::size_t>(length));
        text += part;
        // A full piece without a line end means the line goes on: 300 characters and the LF arrive
        // as 255 and 46. A shorter piece without one means the input has ended.
        if (part.back() == '\n' || part.size() < kPieceSize - 1) break;
    }
    if (!gotAny) return false;
    if (!text.empty() && text.back() == '\n') {
        // "\r\r\n" in the file reaches this point as "\r\n", so a CR left before the LF goes too.
        const bool crBefore = text.size() >= 2 && text[text.size() - 2] == '\r';
        text.erase(text.size() - (crBefore ? 2 : 1));
    }
    line = CString(std::move(text));
    return true;
}
