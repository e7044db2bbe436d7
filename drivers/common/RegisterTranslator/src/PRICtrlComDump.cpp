// The def dump file of the transport.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "RegisterTranslator/PRICtrlCom.h"
#include "icf/IcfStatus.h"
#include "tq/win32/path_text.h"

namespace reg {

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
        return false;
    }
    // Non-blocking so that a FIFO without a reader fails instead of hanging
    // the device; a regular file is not affected.
    const int file = ::open(tq::win32::native_path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (file < 0) {
        m_dumpStatus = icf_status::kFileNotCreated;
        return false;
    }
    m_dumpFile = file;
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
    m_dumpMask = 0;
    m_dumpStatus = result == 0 ? icf_status::kOk : icf_status::kFileNotClosed;
    return result == 0;
}

bool CPRICtrlCom::WriteDump(const char* text, std::uint32_t length, std::uint32_t bits)
{
    std::lock_guard lock(m_dumpLock);
    m_dumpStatus = icf_status::kOk;
    if (m_dumpFile < 0 || (m_dumpMask & bits) == 0) return true;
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
