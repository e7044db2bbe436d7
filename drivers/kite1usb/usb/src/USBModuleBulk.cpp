#include <algorithm>
#include <vector>

#include "UsbLog.h"
#include "kite1usb/USBModule.h"
#include "tq/usb/winusb.h"

using namespace tq::win32;

namespace {

constexpr std::uint32_t kBulkChunk = 3072000;
constexpr std::uint32_t kReadGranule = 1024;

std::uint32_t RoundUpToGranule(std::uint32_t length)
{
    return (length + kReadGranule - 1) / kReadGranule * kReadGranule;
}

// A negative length, or a missing buffer for a non-empty one, fails the
// transfer with last error 87 before the device is touched.
bool ValidBulkBuffer(const std::uint8_t* buffer, std::int32_t length)
{
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool SetPipeTimeout(WINUSB_INTERFACE_HANDLE usb, std::uint8_t pipe, std::uint32_t timeoutMs)
{
    ULONG timeout = timeoutMs;
    return WinUsb_SetPipePolicy(usb, pipe, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout) != FALSE;
}

}  // namespace

// One chunk from the bulk-in pipe, of which `needed` bytes are the caller's:
// fewer would leave a stale tail in the frame, so they fail the read (last
// error 13). Only the padding of a last chunk may be missing.
bool CUSBModule::ReadPipeChunk(std::uint8_t* target, std::uint32_t chunk, std::uint32_t needed)
{
    ULONG transferred = 0;
    if (!WinUsb_ReadPipe(m_open.usb, m_open.bulkInPipe, target, chunk, &transferred, nullptr)) {
        const DWORD error = GetLastError();
        LogUsbError("CUSBModule::SeqBulkRead() : USB Control error.", error);
        SetLastError(error);
        return false;
    }
    if (transferred < needed) {
        xnLogError(kKiteUsbMask, "CUSBModule::SeqBulkRead() : Short read. (%u/%u)", transferred, chunk);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// The pipe always reads whole 1024-byte multiples; only the caller's length
// lands in the caller's buffer, the padding of the last chunk goes to a
// scratch block. A board that sends no padding ends the last chunk early.
bool CUSBModule::SeqBulkRead(std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs)
{
    if (!ValidBulkBuffer(buffer, length) || !AddOpenRef()) return false;
    bool ok = true;
    {
        CLocalCriticalSection hold(m_bulkLock);
        if (!SetPipeTimeout(m_open.usb, m_open.bulkInPipe, timeoutMs)) {
            xnLogError(kKiteUsbMask, "Failed to WinUsb_SetPipePolicy(): %u", GetLastError());
        }
        const auto wanted = static_cast<std::uint32_t>(length);
        const std::uint32_t rounded = RoundUpToGranule(wanted);
        std::vector<std::uint8_t> scratch;
        for (std::uint32_t position = 0; ok && position < rounded;) {
            const std::uint32_t chunk = std::min(rounded - position, kBulkChunk);
            if (position + chunk <= wanted) {
                ok = ReadPipeChunk(buffer + position, chunk, chunk);
            } else {
                scratch.resize(chunk);
                ok = ReadPipeChunk(scratch.data(), chunk, wanted - position);
                if (ok) std::copy_n(scratch.data(), wanted - position, buffer + position);
            }
            position += chunk;
        }
    }
    const DWORD error = GetLastError();
    ReleaseOpenRef();
    if (!ok) SetLastError(error);
    return ok;
}

bool CUSBModule::SeqBulkWrite(const std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs)
{
    if (!ValidBulkBuffer(buffer, length) || !AddOpenRef()) return false;
    bool ok = true;
    {
        CLocalCriticalSection hold(m_bulkLock);
        SetPipeTimeout(m_open.usb, m_open.bulkOutPipe, timeoutMs);
        std::uint32_t left = static_cast<std::uint32_t>(length);
        for (std::uint32_t position = 0; ok && left > 0;) {
            const std::uint32_t chunk = std::min(left, kBulkChunk);
            ULONG written = 0;
            auto* data = const_cast<std::uint8_t*>(buffer + position);
            // A chunk the board took only in part is lost data, not a success.
            const bool sent = WinUsb_WritePipe(m_open.usb, m_open.bulkOutPipe, data, chunk, &written, nullptr) != FALSE;
            if (!sent || written != chunk) {
                if (sent) SetLastError(ERROR_INVALID_DATA);
                LogUsbError("CUSBModule::SeqBulkWrite() : USB Control error.", GetLastError());
                ok = false;
                break;
            }
            xnLogVerbose(kKiteUsbMask, "BulkWriteSize(nBytes:%d)(Left:%d)", static_cast<int>(written),
                         static_cast<int>(left));
            std::uint8_t head[4] = {};
            std::copy_n(data, std::min<std::uint32_t>(chunk, 4), head);
            xnLogVerbose(kKiteUsbMask, "BulkWriteData(pTempBuff:0x%02X,0x%02X,0x%02X,0x%02X)", head[0], head[1],
                         head[2], head[3]);
            position += chunk;
            left -= chunk;
        }
    }
    ReleaseOpenRef();
    return ok;
}

bool CUSBModule::ResetEPpipe(std::uint32_t pipe)
{
    xnLogVerbose(kKiteUsbMask, "ResetEPpipe(%d)", static_cast<int>(pipe));
    if (pipe > 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    KiteUsbOpenRecord record;
    if (!OpenDevice(record)) return false;
    bool ok = true;
    if (pipe != 0) {
        const std::uint8_t ids[] = {0, record.bulkInPipe, record.bulkOutPipe, record.interruptPipe};
        ok = WinUsb_ResetPipe(record.usb, ids[pipe]) != FALSE;
        if (!ok) LogUsbError("CUSBModule::ResetEPpipe() : USB Control error.", GetLastError());
    }
    CloseDevice(record);
    return ok;
}
