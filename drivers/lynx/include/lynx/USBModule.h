#pragma once

// The transport of one LYNX board over WinUSB: command packets on the bulk
// pipes, the FPGA and sensor register accessors everything else uses, frame
// reads for the grabber, pipe resets and the controller firmware download.
// The device is opened around each operation through a reference count, so
// it stays open only while something holds it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "lynx/LynxCommandPacket.h"
#include "tq/usb/winusb.h"
#include "tq/win32/guid.h"

class CUSBModule
{
public:
    // `devicePath` is the interface path of the board this module talks to
    // (the device's URI); it is compared without regard to case.
    CUSBModule(const tq::win32::GUID& interfaceGuid, std::uint8_t sensorBusSelect, std::string devicePath);
    virtual ~CUSBModule();
    CUSBModule(const CUSBModule&) = delete;
    CUSBModule& operator=(const CUSBModule&) = delete;

    bool OpenDevice();
    bool AddOpenRef();
    void ReleaseOpenRef();

    bool SendCommand(const LynxCommandPacket& packet, bool quiet);
    bool I2CRead16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address, std::uint8_t* data);
    bool I2CWrite16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address, std::uint8_t data,
                    std::uint8_t* echo);
    bool SetI2CBusy(std::uint16_t slave, bool force);
    bool SetI2CSetting(std::uint16_t slave);
    bool GetFirmwareVer(std::uint8_t* version, bool quiet);

    bool FpgaRead(std::uint16_t address, std::uint8_t* data);
    bool FpgaWrite(std::uint16_t address, std::uint8_t data);
    bool SensorRead(std::uint16_t address, std::uint8_t* data);
    bool SensorWrite(std::uint16_t address, std::uint8_t data);

    // The caller holds a reference; frame reads never wait for commands.
    bool BulkReadNoneOpen(std::uint8_t pipe, std::uint8_t* buffer, std::int32_t length);
    bool ResetPipe(std::uint8_t pipe, bool quiet);

    bool DownloadFirmware(const std::string& path);
    bool TransferFirmwareImage(const std::uint8_t* image, std::size_t length);

    std::uint16_t GetFpgaSlaveAddress() const;
    std::uint16_t GetSensorSlaveAddress() const;
    void SetSlaveAddress(std::uint16_t fpgaSlave, std::uint16_t sensorSlave);
    bool GetMipiSofEof() const;
    void SetMipiSofEof(bool on);
    std::uint8_t GetSensorBusSelect() const { return m_sensorBusSelect; }
    const std::string& GetDevicePath() const { return m_devicePath; }

    // Whether a device handle is held, and how many operations hold it.
    bool IsOpen() const;
    std::int32_t GetOpenRefCount() const;

    // Holds the module's lock for a sequence of operations.
    class InterfaceLock
    {
    public:
        explicit InterfaceLock(const CUSBModule& module) : m_hold(module.m_lock) {}

    private:
        std::lock_guard<std::recursive_mutex> m_hold;
    };

private:
    // One packet out, one reply in, under the lock with a reference held.
    // Quiet: no transfer message, quiet pipe resets. True when the reply came.
    bool ExchangeCommand(const LynxCommandPacket& packet, bool quiet, LynxCommandReply& reply);
    // An exchange whose reply status must be 0; its result byte to `result`.
    bool RunCommand(const LynxCommandPacket& packet, std::uint8_t* result);
    bool ReadReply(LynxCommandReply& reply);
    bool SetPipeTimeout(std::uint8_t pipe);
    void ResetCommandPipes(bool quiet);
    void CloseHandles();
    // The interface path of this module's board on the bus, or why none.
    bool FindDevicePath(std::string& path, const char*& failure) const;
    bool IsPresent() const;
    void WaitForReturn() const;
    bool SendLoadRequest(std::uint32_t address, const std::uint8_t* data, std::uint16_t length);

    const tq::win32::GUID m_interfaceGuid;
    const std::uint8_t m_sensorBusSelect;
    const std::string m_devicePath;

    tq::win32::HANDLE m_deviceHandle = nullptr;
    tq::win32::WINUSB_INTERFACE_HANDLE m_winUsbHandle = nullptr;
    std::uint8_t m_inPipeId = 0;
    std::uint8_t m_outPipeId = 0;
    std::int32_t m_openRefCount = 0;
    std::uint16_t m_fpgaSlaveAddress = 0x20;
    std::uint16_t m_sensorSlaveAddress = 0x1A;
    std::uint16_t m_i2cBusMode = 0;
    bool m_mipiSofEof = false;
    mutable std::recursive_mutex m_lock;
};
