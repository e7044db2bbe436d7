/*
 * Finds the board by its interface GUID, opens it through WinUSB and keeps it open while
 * references are held. FindDevicePath picks the path, OpenDevice turns it into a device handle and
 * a WinUSB handle, and CloseHandles undoes that. AddOpenRef and ReleaseOpenRef count the users:
 * the first one opens, the last one closes, so each successful AddOpenRef needs one
 * ReleaseOpenRef. The counting calls and the small accessors take the interface lock, as they
 * share their fields between threads.
 */
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "UsbModuleLog.h"
#include "lynx/USBModule.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"

using namespace tq::win32;

namespace {

constexpr std::size_t kMaxDevicePath = 260;

bool OpenFailed(const char* message)
{
    xnLogError(kLynxUsbMask, "%s", message);
    return false;
}

// The interface whose path is `wanted` (any case), or the first when it is
// empty; false when the set has no such member.
bool FindInterface(HDEVINFO set, const GUID& guid, const std::string& wanted, SP_DEVICE_INTERFACE_DATA& found,
                   std::string& path, const char*& failure)
{
    // The loop has no bound of its own: enumeration fails once the index passes the last member,
    // and that failure ends the search.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) {
            failure = "[ERROR] I could not get the device interface structure.";
            return false;
        }
        DWORD required = 0;
        // A first call without a buffer is meant to fail with ERROR_INSUFFICIENT_BUFFER and report
        // the size needed, so success here counts as an error. The size check also makes sure that
        // the fixed structure fits in the storage allocated below.
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            failure = "[ERROR] The data area passed to a system call is too small.";
            return false;
        }
        std::vector<std::uint8_t> storage(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        // The API wants the size of the fixed structure here, not of the whole buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) {
            failure = "[ERROR] I could not get the detailed information of the specified device interface.";
            return false;
        }
        // Only the bytes from DevicePath on can hold the path: with required at 104 and the path
        // at offset 4, at most 100 characters are scanned, even if no terminator is found.
        const std::size_t capacity = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        const std::string candidate(detail->DevicePath,
                                    strnlen(detail->DevicePath, std::min(capacity, kMaxDevicePath)));
        if (wanted.empty() || strcasecmp(candidate.c_str(), wanted.c_str()) == 0) {
            found = data;
            path = candidate;
            return true;
        }
    }
}

}  // namespace

CUSBModule::CUSBModule(const GUID& interfaceGuid, std::uint8_t sensorBusSelect, std::string devicePath)
    : m_interfaceGuid(interfaceGuid), m_sensorBusSelect(sensorBusSelect), m_devicePath(std::move(devicePath))
{
}

CUSBModule::~CUSBModule()
{
    CloseHandles();
}

bool CUSBModule::FindDevicePath(std::string& path, const char*& failure) const
{
    DeviceInfoSet set(SetupDiGetClassDevsA(&m_interfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) {
        failure = "[ERROR] GUID and device information handle is not found that matches.";
        return false;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    return FindInterface(set.get(), m_interfaceGuid, m_devicePath, data, path, failure);
}

// Runs the same search as OpenDevice but opens nothing and drops the failure text, so it can be
// polled without filling the log.
bool CUSBModule::IsPresent() const
{
    std::string path;
    const char* failure = nullptr;
    return FindDevicePath(path, failure);
}

bool CUSBModule::OpenDevice()
{
    std::string path;
    const char* failure = nullptr;
    if (!FindDevicePath(path, failure)) return OpenFailed(failure);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return OpenFailed("[ERROR] Device handle can not be found.");
    // Stored before WinUSB is set up, so that CloseHandles can close it on each failure path
    // below.
    m_deviceHandle = file;
    if (!WinUsb_Initialize(file, &m_winUsbHandle)) {
        m_winUsbHandle = nullptr;
        CloseHandles();
        return OpenFailed("[ERROR] It failed to initialize WinUSB handle.");
    }
    USB_INTERFACE_DESCRIPTOR setting{};
    if (!WinUsb_QueryInterfaceSettings(m_winUsbHandle, 0, &setting)) {
        CloseHandles();
        return OpenFailed("[ERROR] I could not get the interface descriptors.");
    }
    // The 0x80 bit of an endpoint address marks the IN direction: 0x81 would go to m_inPipeId,
    // 0x02 to m_outPipeId. With several bulk pipes in one direction the last one found stays.
    for (UCHAR i = 0; i < setting.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(m_winUsbHandle, 0, i, &pipe) || pipe.PipeType != UsbdPipeTypeBulk) continue;
        ((pipe.PipeId & 0x80) != 0 ? m_inPipeId : m_outPipeId) = pipe.PipeId;
    }
    UCHAR autoSuspend = 0;
    if (!WinUsb_SetPowerPolicy(m_winUsbHandle, AUTO_SUSPEND, sizeof autoSuspend, &autoSuspend)) {
        CloseHandles();
        return OpenFailed("[ERROR] You could not set the device power policy.");
    }
    return true;
}

bool CUSBModule::AddOpenRef()
{
    InterfaceLock hold(*this);
    if (m_openRefCount > 0) {
        ++m_openRefCount;
        return true;
    }
    // With no references a handle may still be there from a direct OpenDevice call; it is taken
    // over instead of being opened twice.
    if (m_deviceHandle == nullptr && !OpenDevice()) {
        xnLogError(kLynxUsbMask, "[ERROR] Device Open Error");
        return false;
    }
    m_openRefCount = 1;
    return true;
}

void CUSBModule::ReleaseOpenRef()
{
    InterfaceLock hold(*this);
    if (--m_openRefCount > 0) return;
    m_openRefCount = 0;
    CloseHandles();
}

// The WinUSB handle is freed first because it was made from the device handle. The reference count
// is left alone, and a second call in a row does nothing.
void CUSBModule::CloseHandles()
{
    if (m_winUsbHandle != nullptr) WinUsb_Free(m_winUsbHandle);
    if (m_deviceHandle != nullptr) CloseHandle(m_deviceHandle);
    m_winUsbHandle = nullptr;
    m_deviceHandle = nullptr;
}

bool CUSBModule::IsOpen() const
{
    InterfaceLock hold(*this);
    return m_deviceHandle != nullptr || m_winUsbHandle != nullptr;
}

std::int32_t CUSBModule::GetOpenRefCount() const
{
    InterfaceLock hold(*this);
    return m_openRefCount;
}

std::uint16_t CUSBModule::GetFpgaSlaveAddress() const
{
    InterfaceLock hold(*this);
    return m_fpgaSlaveAddress;
}

std::uint16_t CUSBModule::GetSensorSlaveAddress() const
{
    InterfaceLock hold(*this);
    return m_sensorSlaveAddress;
}

void CUSBModule::SetSlaveAddress(std::uint16_t fpgaSlave, std::uint16_t sensorSlave)
{
    InterfaceLock hold(*this);
    m_fpgaSlaveAddress = fpgaSlave;
    m_sensorSlaveAddress = sensorSlave;
}

bool CUSBModule::GetMipiSofEof() const
{
    InterfaceLock hold(*this);
    return m_mipiSofEof;
}

void CUSBModule::SetMipiSofEof(bool on)
{
    InterfaceLock hold(*this);
    m_mipiSofEof = on;
}
