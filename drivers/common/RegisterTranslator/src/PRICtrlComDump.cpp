// The def dump file of the transport.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "RegisterTranslator/PRICtrlCom.h"
#include "icf/IcfStatus.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

namespace reg {
namespace {

// The process's standard output or standard error when `native` names the
// file it writes (/dev/stdout, /proc/self/fd/1, or the file the shell
// redirected it to); null otherwise.
std::FILE* StandardStreamAt(const std::string& native)
{
    struct stat named {};
    if (::stat(native.c_str(), &named) != 0) return nullptr;
    for (std::FILE* stream : {stdout, stderr}) {
        struct stat standard {};
        if (::fstat(::fileno(stream), &standard) == 0 && standard.st_dev == named.st_dev &&
            standard.st_ino == named.st_ino) {
            return stream;
        }
    }
    return nullptr;
}

// A descriptor of the dump file, or -1 with errno. A dump into a standard
// stream writes through that stream's own open file: at its offset (so
// neither overwrites the other, and a file the shell opened with `>>` is
// appended to) and without emptying what the program wrote there before.
// Any other file is opened anew and emptied; a FIFO without a reader fails
// at once instead of holding the device, one with a reader is written at
// its reader's pace.
int OpenDumpDescriptor(const std::string& native, std::FILE* standardStream)
{
    if (standardStream != nullptr) return ::fcntl(::fileno(standardStream), F_DUPFD_CLOEXEC, 0);
    const int file = tq::win32::open_for_writing(native, O_WRONLY | O_CREAT, 0644);
    if (file < 0) return -1;
    struct stat opened {};
    if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && ::ftruncate(file, 0) != 0) {
        const int reason = errno;
        ::close(file);
        errno = reason;
        return -1;
    }
    return file;
}

}  // namespace

CPRICtrlCom::~CPRICtrlCom()
{
    // The device normally closes it first; an open handle must not leak.
    if (m_dumpFile >= 0) ::close(m_dumpFile);
}

bool CPRICtrlCom::OpenDumpFile(const char* name, std::uint32_t mask)
{
    std::lock_guard lock(m_dumpLock);
    if (m_dumpFile >= 0) {
        ::close(m_dumpFile);
        m_dumpFile = -1;
        m_dumpMask = 0;
    }
    if (name == nullptr || *name == '\0') {
        m_dumpStatus = icf_status::kNoInput;
        errno = ENOENT;
        return false;
    }
    const std::string native = tq::win32::native_path(name);
    std::FILE* const standardStream = StandardStreamAt(native);
    const int file = OpenDumpDescriptor(native, standardStream);
    if (file < 0) {
        m_dumpStatus = icf_status::kFileNotCreated;
        return false;
    }
    m_dumpFile = file;
    m_dumpStandardStream = standardStream;
    m_dumpMask = mask;
    m_dumpStatus = icf_status::kOk;
    m_dumpWriteFailed = false;
    return true;
}

bool CPRICtrlCom::CloseDumpFile()
{
    std::lock_guard lock(m_dumpLock);
    if (m_dumpFile < 0) {
        m_dumpStatus = icf_status::kNoFileOpen;
        return false;
    }
    const int result = ::close(m_dumpFile);
    // Linux releases the descriptor even when close reports an error, so the
    // handle is gone either way; only the status tells the failure.
    m_dumpFile = -1;
    m_dumpStandardStream = nullptr;
    m_dumpMask = 0;
    m_dumpStatus = result == 0 ? icf_status::kOk : icf_status::kFileNotClosed;
    return result == 0;
}

bool CPRICtrlCom::WriteDump(const char* text, std::uint32_t length, std::uint32_t bits)
{
    std::lock_guard lock(m_dumpLock);
    m_dumpStatus = icf_status::kOk;
    if (m_dumpFile < 0 || (m_dumpMask & bits) == 0) return true;
    // What the program printed before stands before the line.
    if (m_dumpStandardStream != nullptr) std::fflush(m_dumpStandardStream);
    std::uint32_t written = 0;
    while (written < length) {
        const ssize_t result = ::write(m_dumpFile, text + written, length - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            m_dumpStatus = icf_status::kFileWriteFailed;
            m_dumpWriteFailed = true;
            return false;
        }
        written += static_cast<std::uint32_t>(result);
    }
    return true;
}

std::uint32_t CPRICtrlCom::LastDumpStatus() const
{
    std::lock_guard lock(m_dumpLock);
    return m_dumpStatus;
}

bool CPRICtrlCom::DumpWriteFailed() const
{
    std::lock_guard lock(m_dumpLock);
    return m_dumpWriteFailed;
}

std::uint32_t CPRICtrlCom::GetDumpMask() const
{
    std::lock_guard lock(m_dumpLock);
    return m_dumpMask;
}

}  // namespace reg
