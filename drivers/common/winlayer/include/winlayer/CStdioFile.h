#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "winlayer/CFile.h"
#include "winlayer/CString.h"

// A buffered text stream over CFile's descriptor. The stream does the
// Windows runtime's text translation itself: reading turns CR LF into LF,
// writing turns LF into CR LF, a lone CR stays. Files written here therefore
// have CR LF line ends, and CR LF files read exactly like LF files.
// Appends `text` to `out` with the translation of a write: LF becomes CR LF.
// A whole file built this way can be saved at once.
void AppendTextModeBytes(std::string& out, std::string_view text);

class CStdioFile : public CFile
{
public:
    CStdioFile() = default;
    ~CStdioFile() override;
    void Close() override;
    // The stream mode follows the flags: with modeCreate "w" (or "a" with
    // modeNoTruncate), "+" added for modeWrite; without it "w" for modeWrite,
    // "r+" for modeReadWrite, else "r".
    bool Open(const char* path, unsigned flags) override;
    // Writes the text unchanged apart from the line-end translation; null
    // writes nothing.
    virtual void WriteString(const char* text);
    // The same for a text that may hold zero bytes.
    void WriteText(std::string_view text);
    // One line of any length without its line end; false at the end of the
    // file.
    virtual bool ReadString(CString& line);

    // Reads at most size - 1 characters, stopping after a line feed, ends
    // them with a zero and gives their count (zero bytes read count too); 0
    // when nothing could be read.
    int ReadPiece(char* buffer, int size);
    // True once a write or the close of the stream failed.
    bool HasFailed() const { return m_failed; }

private:
    int ReadTranslated();

    std::FILE* m_pStream = nullptr;
    bool m_failed = false;
};
