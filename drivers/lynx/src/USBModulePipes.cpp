/*
 * Reads large blocks from a pipe and resets a pipe after an error. BulkReadNoneOpen uses the
 * handle as it stands, so the caller must hold the device open; ResetPipe takes and gives back a
 * reference of its own.
 */
#include <algorithm>

#include "UsbModuleLog.h"
#include "lynx/USBModule.h"

using namespace tq::win32;

namespace {

// The most one WinUSB read moves.
constexpr std::int32_t kMaxReadPiece = 3'072'000;

}  // namespace

// A piece that moves fewer bytes than asked fails the read.
bool CUSBModule::BulkReadNoneOpen(std::uint8_t pipe, std::uint8_t* buffer, std::int32_t length)
{
    if (buffer == nullptr || length < 0 || !SetPipeTimeout(pipe)) return false;
    for (std::int32_t done = 0; done < length;) {
        // A length of 7,000,000 is read as 3,072,000, 3,072,000 and 856,000 bytes; a length of 0
        // skips the loop and succeeds.
        const auto piece = std::min(kMaxReadPiece, length - done);
        ULONG read = 0;
        if (!WinUsb_ReadPipe(m_winUsbHandle, pipe, buffer + done, static_cast<ULONG>(piece), &read, nullptr) ||
            read != static_cast<ULONG>(piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

bool CUSBModule::ResetPipe(std::uint8_t pipe, bool quiet)
{
    if (!AddOpenRef()) return false;
    const bool reset = WinUsb_ResetPipe(m_winUsbHandle, pipe);
    if (!reset && !quiet) xnLogError(kLynxUsbMask, "[ERROR] WinUsb_ResetPipe failed.");
    ReleaseOpenRef();
    return reset;
}
