#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "UsbModuleLog.h"
#include "lynx/FirmwareImageRecords.h"
#include "lynx/USBModule.h"
#include "tq/clock.h"
#include "tq/win32/handles.h"
#include "tq/win32/regular_file.h"

using namespace tq::win32;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kLoadRequest = 0xA0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::size_t kMaxLoadChunk = 4096;
// The board settles before the entry request and restarts after it.
constexpr auto kBeforeEntryWait = 2000ms;
constexpr auto kRestartWait = 3000ms;
// A board that restarts off the bus is back within the restart wait on a
// quiet host; a busy host may take longer to enumerate it again, and the
// next command would find no device. Real time: the host is not hastened.
constexpr auto kReturnWait = 10000ms;
constexpr auto kReturnPoll = 100ms;

// Only a regular file: a folder or a device is refused at once, a FIFO
// never waits for a writer while the board's lock is held.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path)
{
    std::string bytes;
    if (tq::win32::read_regular_file(path, bytes, kMaxFirmwareImageBytes) != tq::win32::file_read::ok)
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

bool CUSBModule::DownloadFirmware(const std::string& path)
{
    xnLogInfo(kLynxUsbMask, "Download LYNX FW Start");
    InterfaceLock hold(*this);
    CloseHandles();
    const auto image = ReadWholeFile(path);
    if (!image) {
        xnLogError(kLynxUsbMask, "LYNX FW File Open : Error");
        xnLogError(kLynxUsbMask, "Download LYNX FW : NG");
        return false;
    }
    if (!TransferFirmwareImage(image->data(), image->size())) {
        xnLogError(kLynxUsbMask, "LYNX FW Transfer : Error");
        xnLogError(kLynxUsbMask, "Download LYNX FW : NG");
        return false;
    }
    xnLogInfo(kLynxUsbMask, "Download LYNX FW : OK");
    return true;
}

bool CUSBModule::SendLoadRequest(std::uint32_t address, const std::uint8_t* data, std::uint16_t length)
{
    const WINUSB_SETUP_PACKET setup{kVendorOut, kLoadRequest, static_cast<USHORT>(address),
                                    static_cast<USHORT>(address >> 16), length};
    ULONG sent = 0;
    const bool accepted =
        WinUsb_ControlTransfer(m_winUsbHandle, setup, const_cast<PUCHAR>(data), length, &sent, nullptr) &&
        sent == length;
    if (!accepted) xnLogError(kLynxUsbMask, "ControlEndPt Write : Error");
    return accepted;
}

// The image is walked whole before anything goes out, so a malformed one
// sends nothing, least of all the entry request.
bool CUSBModule::TransferFirmwareImage(const std::uint8_t* image, std::size_t length)
{
    InterfaceLock hold(*this);
    const auto walked = WalkFirmwareImage(image, length);
    if (!walked) {
        xnLogError(kLynxUsbMask, "Fw File Format : Error");
        return false;
    }
    if (!OpenDevice()) {
        xnLogError(kLynxUsbMask, "Device Open : Error");
        return false;
    }
    bool failed = false;
    for (const auto& record : walked->records) {
        for (std::size_t done = 0; done < record.bytes;) {
            const auto chunk = std::min(kMaxLoadChunk, record.bytes - done);
            failed |= !SendLoadRequest(static_cast<std::uint32_t>(record.loadAddress + done),
                                       image + record.offset + done, static_cast<std::uint16_t>(chunk));
            done += chunk;
        }
    }
    tq::clock::sleep_for(kBeforeEntryWait);
    failed |= !SendLoadRequest(walked->entryAddress, nullptr, 0);
    tq::clock::sleep_for(kRestartWait);
    if (m_winUsbHandle != nullptr && !WinUsb_Free(m_winUsbHandle)) xnLogError(kLynxUsbMask, "WinUsb_Free : Error");
    if (m_deviceHandle != nullptr && !CloseHandle(m_deviceHandle)) xnLogError(kLynxUsbMask, "CloseHandle : Error");
    m_winUsbHandle = nullptr;
    m_deviceHandle = nullptr;
    if (!failed) WaitForReturn();
    return !failed;
}

void CUSBModule::WaitForReturn() const
{
    const auto deadline = tq::clock::now() + tq::clock::at_least_real(kReturnWait);
    while (!IsPresent() && tq::clock::now() < deadline) tq::clock::sleep_for(kReturnPoll);
}
