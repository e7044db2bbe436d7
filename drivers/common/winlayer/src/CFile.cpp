/*
 * Gives unbuffered access to a file through a POSIX descriptor in m_hFile, where -1 means closed.
 * Open translates the mode flags and lets only regular files through; Read, Write and GetLength
 * then work on that descriptor until Close. Failures come back as false or 0, except that an
 * incomplete Write throws.
 */
#include "winlayer/CFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tq/win32/path_text.h"
#include "winlayer/CException.h"

namespace {

int AccessFlags(unsigned flags)
{
    switch (flags & 0x3u) {
        case CFile::modeRead:
            return O_RDONLY;
        case CFile::modeWrite:
            return O_WRONLY;
        case CFile::modeReadWrite:
            return O_RDWR;
        default:
            return -1;
    }
}

// Non-blocking so that a FIFO never waits for a peer; the type is then
// checked on the descriptor itself.
int OpenRegularFile(const std::string& path, int openFlags)
{
    const int fd = ::open(path.c_str(), openFlags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd == -1) return -1;
    struct stat info
    {
    };
    // O_NONBLOCK is cleared once the type is known, so later reads and writes block as usual.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    // "Set to read and write" for a file the open creates or writes: the
    // owner gains both, nothing else changes. A file only read keeps its mode.
    const bool writing = (openFlags & O_ACCMODE) != O_RDONLY || (openFlags & O_CREAT) != 0;
    const mode_t wanted = (info.st_mode & 07777) | S_IRUSR | S_IWUSR;
    // A mode of 0444 becomes 0644. A failed fchmod is ignored, because the file is already open
    // and usable.
    if (writing && wanted != (info.st_mode & 07777)) static_cast<void>(::fchmod(fd, wanted));
    return fd;
}

}  // namespace

CFile::~CFile()
{
    // A destructor cannot reach a derived override, so a derived class has to release its own
    // resources in its own destructor.
    CFile::Close();
}

void CFile::Close()
{
    if (m_hFile == -1) return;
    ::close(m_hFile);
    m_hFile = -1;
}

std::uint64_t CFile::GetLength() const
{
    struct stat info
    {
    };
    if (m_hFile == -1 || ::fstat(m_hFile, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool CFile::Open(const char* path, unsigned flags)
{
    // The old file is given up first, even when the new path or flags are then refused.
    Close();
    const int access = AccessFlags(flags);
    if (path == nullptr || access == -1) return false;
    int openFlags = access;
    if ((flags & modeCreate) != 0) openFlags |= O_CREAT | ((flags & modeNoTruncate) != 0 ? 0 : O_TRUNC);
    m_hFile = OpenRegularFile(tq::win32::native_path(path), openFlags);
    return m_hFile != -1;
}

std::uint32_t CFile::Read(void* buffer, std::uint32_t count)
{
    if (m_hFile == -1 || buffer == nullptr) return 0;
    ssize_t got;
    // Only a read interrupted by a signal is repeated; end of file and an error both give 0.
    do {
        got = ::read(m_hFile, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<std::uint32_t>(got);
}

std::uint32_t CFile::Write(const void* buffer, std::uint32_t count)
{
    std::uint32_t written = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // write may take only part of the bytes: if 60 of 100 go out, the next pass offers the other
    // 40 from bytes + 60.
    while (m_hFile != -1 && bytes != nullptr && written < count) {
        const ssize_t put = ::write(m_hFile, bytes + written, count - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::uint32_t>(put);
    }
    // A closed file or a null buffer ends here too, unless count is 0. The exception is thrown as
    // a pointer, so a handler has to catch a pointer.
    if (written < count) throw new CFileException();
    return count;
}
