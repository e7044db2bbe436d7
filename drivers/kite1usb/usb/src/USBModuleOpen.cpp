/*
 * Finds the board's device path and manages the handles opened on it. A path from FindDevicePath
 * or SelectDevicePath is kept in m_cstrDeviceName, and OpenDevice turns it into a file, a WinUSB
 * interface and pipe ids. AddOpenRef and ReleaseOpenRef share one such record, m_open, by count:
 * the first reference opens it and the last closes it. The name, the count and the shared record
 * are guarded by m_openLock, which must be recursive because AddOpenRef holds it while OpenDevice
 * takes it again.
 */
#include <cstddef>
#include <cstring>
#include <vector>

#include "UsbLog.h"
#include "kite1usb/KiteUsbIds.h"
#include "kite1usb/USBModule.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"

using namespace tq::win32;

namespace {

constexpr std::uint32_t kDevicePathBufferSize = 512;

}  // namespace

bool CUSBModule::GetDevicePath(const GUID& interfaceGuid, char* path, std::uint32_t pathSize,
                               const std::string& instanceIdFilter)
{
    // A non-empty filter is passed as the enumerator and narrows the set to that device instance;
    // an empty one admits every present device of the class. Only interface 0 of the set is used.
    DeviceInfoSet set(SetupDiGetClassDevsA(&interfaceGuid,
                                           instanceIdFilter.empty() ? nullptr : instanceIdFilter.c_str(), nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) return false;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceGuid, 0, &interfaceData)) return false;
    DWORD required = 0;
    // The size query has no buffer, so the expected outcome is failure with
    // ERROR_INSUFFICIENT_BUFFER and the needed size in `required`.
    if (SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, nullptr, 0, &required, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        return false;
    }
    std::vector<std::uint8_t> storage(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // SetupAPI wants the size of the fixed structure here, not that of the allocated block.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, detail, required, nullptr, nullptr)) return false;
    const std::size_t capacity = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const std::size_t length = strnlen(detail->DevicePath, capacity);
    // A length equal to capacity means no terminator was found. The extra 1 counts the terminator,
    // so a 512-byte buffer takes a path of at most 511 characters.
    if (path == nullptr || length >= capacity || length + 1 > pathSize) return false;
    std::memcpy(path, detail->DevicePath, length + 1);
    return true;
}

bool CUSBModule::FindDevicePath(const std::string& instanceId)
{
    char path[kDevicePathBufferSize] = {};
    const bool found = GetDevicePath(kKiteInterfaceGuid, path, sizeof path, instanceId);
    CLocalCriticalSection hold(m_openLock);
    // A failed search clears the earlier name, so OpenDevice then refuses to open instead of
    // reaching the previous board.
    m_cstrDeviceName = found ? path : "";
    return found;
}

bool CUSBModule::SelectDevicePath(const std::string& devicePath)
{
    {
        CLocalCriticalSection hold(m_openLock);
        m_cstrDeviceName = devicePath;
    }
    if (devicePath.empty()) return true;
    // Taking and dropping a reference tests that the path opens. The name stays set even if this
    // fails, and while references are held the shared record stays as it is.
    if (!AddOpenRef()) return false;
    ReleaseOpenRef();
    return true;
}

bool CUSBModule::AddOpenRef()
{
    CLocalCriticalSection hold(m_openLock);
    // A failed open leaves the count unchanged, so the caller owes a ReleaseOpenRef only after
    // true.
    if (m_openRefCount == 0 && !OpenDevice(m_open)) return false;
    ++m_openRefCount;
    return true;
}

bool CUSBModule::ReleaseOpenRef()
{
    CLocalCriticalSection hold(m_openLock);
    if (m_openRefCount == 1) CloseDevice(m_open);
    if (m_openRefCount > 0) --m_openRefCount;
    return true;
}

bool CUSBModule::OpenDevice(KiteUsbOpenRecord& record)
{
    record = KiteUsbOpenRecord{};
    {
        CLocalCriticalSection hold(m_openLock);
        if (m_cstrDeviceName.empty()) {
            xnLogError(kKiteUsbMask, "CUSBModule::OpenDevice() : m_cstrDeviceName is null string");
            return false;
        }
    }
    HANDLE file = CreateDeviceFile();
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    // WinUSB needs a file opened with FILE_FLAG_OVERLAPPED, which CreateDeviceFile supplies.
    if (!WinUsb_Initialize(file, &usb)) {
        CloseHandle(file);
        return false;
    }
    KiteUsbOpenRecord opened;
    opened.file = file;
    opened.usb = usb;
    UCHAR speed = 0;
    ULONG speedLength = sizeof speed;
    USB_INTERFACE_DESCRIPTOR setting{};
    bool ok = WinUsb_QueryDeviceInformation(usb, DEVICE_SPEED, &speedLength, &speed) &&
              WinUsb_QueryInterfaceSettings(usb, 0, &setting);
    for (UCHAR i = 0; ok && i < setting.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        ok = WinUsb_QueryPipe(usb, 0, i, &pipe);
        if (!ok) break;
        // Bit 0x80 of a pipe id marks the in direction: 0x81 would go to bulkInPipe and 0x02 to
        // bulkOutPipe. With several pipes of one kind the last wins, and any type other than bulk
        // or interrupt fails the open.
        if (pipe.PipeType == UsbdPipeTypeBulk) {
            ((pipe.PipeId & 0x80) != 0 ? opened.bulkInPipe : opened.bulkOutPipe) = pipe.PipeId;
        } else if (pipe.PipeType == UsbdPipeTypeInterrupt) {
            opened.interruptPipe = pipe.PipeId;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        CloseDevice(opened);
        return false;
    }
    record = opened;
    return true;
}

bool CUSBModule::CloseDevice(KiteUsbOpenRecord& record)
{
    // The WinUSB handle was built on the file, so it is freed first. Resetting the record
    // afterwards makes a second close harmless.
    if (record.usb != nullptr) WinUsb_Free(record.usb);
    if (record.file != nullptr && record.file != INVALID_HANDLE_VALUE) CloseHandle(record.file);
    record = KiteUsbOpenRecord{};
    return true;
}

HANDLE CUSBModule::CreateDeviceFile()
{
    std::string path;
    {
        CLocalCriticalSection hold(m_openLock);
        path = m_cstrDeviceName;
    }
    return CallCreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

HANDLE CUSBModule::CallCreateFile(LPCSTR fileName, DWORD access, DWORD shareMode, void* securityAttributes,
                                  DWORD creationDisposition, DWORD flags, HANDLE templateFile)
{
    return CreateFileA(fileName, access, shareMode, securityAttributes, creationDisposition, flags, templateFile);
}
