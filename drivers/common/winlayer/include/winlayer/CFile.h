#pragma once

#include <cstdint>

// A file descriptor with the open flags of the desktop class library.
class CFile
{
public:
    enum OpenFlags : unsigned
    {
        modeRead = 0x0,
        modeWrite = 0x1,
        modeReadWrite = 0x2,
        shareExclusive = 0x10,
        shareDenyWrite = 0x20,
        shareDenyRead = 0x30,
        shareDenyNone = 0x40,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();
    virtual void Close();
    // 64-bit, as a file's size is: a size above 4 GiB compares as itself.
    virtual std::uint64_t GetLength() const;
    // Opens or creates the file (path texts take either separator). Sharing
    // bits have no Linux counterpart and are ignored; only regular files
    // open, so a folder or a FIFO is refused at once. The owner may read and
    // write the file afterwards.
    virtual bool Open(const char* path, unsigned flags);
    // The bytes read, 0 on error.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count);
    // Throws a new CFileException when fewer than `count` bytes were written.
    virtual std::uint32_t Write(const void* buffer, std::uint32_t count);

    bool IsOpen() const { return m_hFile != -1; }

protected:
    int m_hFile = -1;
};
