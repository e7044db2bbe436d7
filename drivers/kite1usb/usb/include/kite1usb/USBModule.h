#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kite1usb/USBModuleIF.h"
#include "tq/usb/winusb.h"
#include "tq/win32/guid.h"

// An open KITE device: its file, its WinUSB interface and its pipe ids
// (0 when the board has no such pipe).
struct KiteUsbOpenRecord
{
    tq::win32::HANDLE file = nullptr;
    tq::win32::WINUSB_INTERFACE_HANDLE usb = nullptr;
    std::uint8_t bulkInPipe = 0;
    std::uint8_t bulkOutPipe = 0;
    std::uint8_t interruptPipe = 0;
};

// The transport of one KITE board over WinUSB. Transfers open the device and
// close it again through a reference count, so it is open only while a
// transfer (or an explicit reference) is active.
class CUSBModule : public CUSBModuleIF
{
public:
    CUSBModule() = default;
    ~CUSBModule() override = default;
    CUSBModule(const CUSBModule&) = delete;
    CUSBModule& operator=(const CUSBModule&) = delete;

    std::uint32_t GetCpuResetValue() override;
    bool FindDevicePath(const std::string& instanceId) override;
    bool SelectDevicePath(const std::string& devicePath) override;
    bool SeqBulkRead(std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs) override;
    bool SeqBulkWrite(const std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs) override;
    bool ResetFIFO() override;
    bool ResetCPU(std::uint32_t value) override;
    bool SetTransferBit(std::uint32_t value) override;
    std::uint8_t I2CRead(std::uint8_t slave, std::uint8_t reg) override;
    bool I2CWrite(std::uint8_t slave, std::uint8_t reg, std::uint8_t data) override;
    bool StatusRead(std::uint8_t* status) override;
    std::uint8_t I2CRead16(std::uint8_t slave, std::uint16_t reg) override;
    bool I2CWrite16(std::uint8_t slave, std::uint16_t reg, std::uint8_t data) override;
    bool WriteReadFPGA(std::uint8_t command, std::uint8_t readAddress, std::uint8_t p1, std::uint8_t p2,
                       std::uint8_t p4, std::uint8_t* out) override;
    bool ReadFPGA(std::uint8_t address, std::uint8_t* data) override;
    bool WriteFPGA(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                   std::uint8_t* out) override;
    bool FWVersion(std::string& text) override;
    bool I2CControl(std::uint8_t slave, std::uint32_t writeLength, std::uint32_t readLength,
                    const std::uint8_t* writeData, std::uint8_t* readBuffer) override;
    std::uint32_t GetTransferBit() override;
    void SetLegacyFirmwareMode(std::uint32_t mode) override;
    bool IsLegacyFirmware(bool checkVersion) override;
    bool ResetEPpipe(std::uint32_t pipe) override;

    virtual bool SeqVendor(const char* label, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::uint16_t length);
    // A vendor request with a 64-byte data stage, tried three times. On
    // success `reply` (when given) receives at most *replyLength bytes and
    // *replyLength the count transferred.
    virtual bool SeqVendorOrClass(const char* label, bool in, std::uint8_t request, std::uint16_t value,
                                  std::uint16_t index, const std::uint8_t* outData, std::uint32_t outLength,
                                  std::uint8_t* reply, std::uint32_t* replyLength);
    virtual bool GetDevicePath(const tq::win32::GUID& interfaceGuid, char* path, std::uint32_t pathSize,
                               const std::string& instanceIdFilter);
    virtual bool AddOpenRef();
    virtual bool OpenDevice(KiteUsbOpenRecord& record);
    virtual bool ReleaseOpenRef();
    virtual bool CloseDevice(KiteUsbOpenRecord& record);
    virtual tq::win32::HANDLE CreateDeviceFile();
    virtual tq::win32::HANDLE CallCreateFile(tq::win32::LPCSTR fileName, tq::win32::DWORD access,
                                             tq::win32::DWORD shareMode, void* securityAttributes,
                                             tq::win32::DWORD creationDisposition, tq::win32::DWORD flags,
                                             tq::win32::HANDLE templateFile);

    // Status 0 copies the data; a non-zero status is stored in *status (when
    // given). The result is that of the transfer.
    bool ReadFPGAWithStatus(std::uint8_t address, std::uint8_t* data, std::uint8_t* status);
    bool WriteFPGAParams(std::uint8_t command, const std::uint8_t* params);
    bool SPIControl(std::uint32_t writeLength, std::uint32_t readLength, const std::uint8_t* writeData,
                    std::uint8_t* readBuffer);

private:
    // One ReadFPGA request; the 64-byte reply in `reply`.
    bool ReadFPGAReply(std::uint8_t address, std::uint8_t* reply);
    bool SerialControl(const char* label, std::uint16_t selector, std::uint8_t firstByte, std::uint32_t writeLength,
                       std::uint32_t readLength, bool readStageAlways, const std::uint8_t* writeData,
                       std::uint8_t* readBuffer);
    bool ReadPipeChunk(std::uint8_t* target, std::uint32_t chunk, std::uint32_t needed);

    std::string m_cstrDeviceName;
    KiteUsbOpenRecord m_open;
    std::int32_t m_openRefCount = 0;
    std::recursive_mutex m_openLock;
    std::recursive_mutex m_controlLock;
    std::recursive_mutex m_bulkLock;
    // Read by any thread without the transfer locks.
    std::atomic<std::uint32_t> m_cpuResetValue{0};
    std::atomic<std::uint32_t> m_transferBit{65535};
    std::atomic<std::uint32_t> m_legacyFirmwareMode{0};
    std::uint32_t m_resetWaitMs = 2000;
    std::uint32_t m_retryWaitMs = 100;
};
