#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Thrown by value when an I2C read fails (the transfer failed or the device
// reported an error).
enum EUSBModuleException
{
    eUSBModuleI2CReadError = 0,
};

// Scoped hold of one of the transport's locks.
class CLocalCriticalSection
{
public:
    explicit CLocalCriticalSection(std::recursive_mutex& lock) : lock_(lock) { lock_.lock(); }
    ~CLocalCriticalSection() { lock_.unlock(); }
    CLocalCriticalSection(const CLocalCriticalSection&) = delete;
    CLocalCriticalSection& operator=(const CLocalCriticalSection&) = delete;

private:
    std::recursive_mutex& lock_;
};

// The KITE board transport: vendor requests 0xF2..0xFD and the bulk pipes.
// Every bool result is true on success.
class CUSBModuleIF
{
public:
    virtual ~CUSBModuleIF() = default;

    virtual std::uint32_t GetCpuResetValue() = 0;
    virtual bool FindDevicePath(const std::string& instanceId) = 0;
    virtual bool SelectDevicePath(const std::string& devicePath) = 0;
    virtual bool SeqBulkRead(std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs) = 0;
    virtual bool SeqBulkWrite(const std::uint8_t* buffer, std::int32_t length, std::uint32_t timeoutMs) = 0;
    virtual bool ResetFIFO() = 0;
    virtual bool ResetCPU(std::uint32_t value) = 0;
    virtual bool SetTransferBit(std::uint32_t value) = 0;
    // Throws EUSBModuleException on failure.
    virtual std::uint8_t I2CRead(std::uint8_t slave, std::uint8_t reg) = 0;
    virtual bool I2CWrite(std::uint8_t slave, std::uint8_t reg, std::uint8_t data) = 0;
    virtual bool StatusRead(std::uint8_t* status) = 0;
    // Throws EUSBModuleException on failure.
    virtual std::uint8_t I2CRead16(std::uint8_t slave, std::uint16_t reg) = 0;
    virtual bool I2CWrite16(std::uint8_t slave, std::uint16_t reg, std::uint8_t data) = 0;
    virtual bool WriteReadFPGA(std::uint8_t command, std::uint8_t readAddress, std::uint8_t p1, std::uint8_t p2,
                               std::uint8_t p4, std::uint8_t* out) = 0;
    virtual bool ReadFPGA(std::uint8_t address, std::uint8_t* data) = 0;
    virtual bool WriteFPGA(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                           std::uint8_t* out) = 0;
    virtual bool FWVersion(std::string& text) = 0;
    virtual bool I2CControl(std::uint8_t slave, std::uint32_t writeLength, std::uint32_t readLength,
                            const std::uint8_t* writeData, std::uint8_t* readBuffer) = 0;
    virtual std::uint32_t GetTransferBit() = 0;
    virtual void SetLegacyFirmwareMode(std::uint32_t mode) = 0;
    virtual bool IsLegacyFirmware(bool checkVersion) = 0;
    virtual bool ResetEPpipe(std::uint32_t pipe) = 0;
};
