// The def dump file of the transport.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "RegisterTranslator/PRICtrlCom.h"
#include "icf/IcfStatus.h"
#include "tq/win32/inherited_descriptors.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

namespace reg {
namespace {

bool OpenForWriting(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// Whether `folder` is one of the process's own descriptor folders: its own
// or the calling thread's, which lists the same descriptors.
bool IsOwnDescriptorFolder(const std::filesystem::path& folder)
{
    struct stat at {};
    if (::stat(folder.c_str(), &at) != 0) return false;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat listed {};
        if (::stat(own, &listed) == 0 && listed.st_dev == at.st_dev && listed.st_ino == at.st_ino) return true;
    }
    return false;
}

// The descriptor number that a descriptor folder's entry `name` stands for
// ("3"), or -1.
int DescriptorNumber(const std::string& name)
{
    int fd = -1;
    const char* end = name.data() + name.size();
    const auto [at, error] = std::from_chars(name.data(), end, fd);
    return error == std::errc() && at == end && std::to_string(fd) == name ? fd : -1;
}

// The descriptor of the process that `native` names through its own
// descriptor folder (/dev/stdout, /dev/fd/3, /proc/self/fd/1,
// /proc/thread-self/fd/1 or a link to one of them), open or not, whatever
// file it is open on; -1 for any other name.
int NamedDescriptor(const std::string& native)
{
    std::filesystem::path path = native;
    std::error_code error;
    for (int hop = 0; hop < 40; ++hop) {
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        const int named = DescriptorNumber(path.filename().string());
        if (named >= 0 && IsOwnDescriptorFolder(folder)) return named;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = folder / target;  // an absolute target stands alone
    }
    return -1;
}

// The process's standard output or standard error when `native` names it
// (/dev/stdout, /proc/self/fd/1) or the file it writes (the file the shell
// redirected it to); null otherwise. `named` is the descriptor that
// `native` names, or -1.
std::FILE* StandardStreamAt(const std::string& native, int named)
{
    if (named >= STDIN_FILENO && named <= STDERR_FILENO) {
        return named == STDOUT_FILENO ? stdout : named == STDERR_FILENO ? stderr : nullptr;
    }
    struct stat file {};
    if (::stat(native.c_str(), &file) != 0) return nullptr;
    for (std::FILE* stream : {stdout, stderr}) {
        struct stat standard {};
        if (OpenForWriting(::fileno(stream)) && ::fstat(::fileno(stream), &standard) == 0 &&
            standard.st_dev == file.st_dev && standard.st_ino == file.st_ino) {
            return stream;
        }
    }
    return nullptr;
}

// A descriptor of the dump file, or -1 with errno; `standardStream` is set
// to the standard stream it continues, if any. A dump into a standard
// stream writes through that stream's own open file: at its offset (so
// neither overwrites the other, and a file the shell opened with `>>` is
// appended to) and without emptying what the program wrote there before.
// A dump named by a descriptor that cannot be written (closed, open for
// reading only, or a standard one closed when a console tool started and
// held read-only since) or that the caller did not hand over to a console
// tool (not open at its start) is refused (EBADF): its name opened anew
// would lead to whatever file holds the descriptor now, one the tool opened
// for itself, and the dump would be lost there while the run succeeds. Any
// other file is opened anew and emptied; a FIFO without a reader fails at
// once instead of holding the device, one with a reader is written at its
// reader's pace.
int OpenDumpDescriptor(const std::string& native, std::FILE*& standardStream)
{
    const int named = NamedDescriptor(native);
    if (named >= 0 && (!tq::win32::is_inherited_descriptor(named) || !OpenForWriting(named))) {
        errno = EBADF;
        return -1;
    }
    standardStream = StandardStreamAt(native, named);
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
    std::FILE* standardStream = nullptr;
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
