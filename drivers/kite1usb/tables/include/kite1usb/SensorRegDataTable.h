#pragma once

#include <cstdint>
#include <map>

class CBoardModuleIF;

// The driver's image of the sensor's register space: one cached byte per
// 16-bit address (high byte the category, low byte the register), moved to
// and from the sensor over I2C, three-wire SPI or the serial bridge.
class CSensorRegDataTableIF
{
public:
    virtual ~CSensorRegDataTableIF() = default;
    virtual bool SetIfMode(std::uint32_t mode) = 0;
    virtual bool SetSlaveAddress(std::uint8_t address) = 0;
    virtual std::uint8_t GetSlaveAddress() = 0;
    virtual bool Set3wChipID(std::uint8_t chipId) = 0;
    virtual std::uint8_t Get3wChipID() = 0;
    virtual bool SetChipIdReadBit(std::uint8_t readBit) = 0;
    virtual std::uint8_t GetChipIdReadBit() = 0;
    virtual bool IsChipIdReadBitSet() = 0;
    virtual bool AddCID(int category, std::uint32_t chipId) = 0;
    virtual std::uint32_t GetCID(int category) = 0;
    virtual bool HasCIDTable() = 0;
    virtual void ClearCIDTable() = 0;
    virtual void SetDeviceReadEnable(std::uint8_t enable) = 0;
    virtual void SetWriteWait(std::uint32_t milliseconds) = 0;
    virtual std::uint32_t GetWriteWait() = 0;
    virtual void SetBridgeMode(std::uint8_t on) = 0;
    virtual std::uint32_t GetIfMode() = 0;
    virtual bool Reset() = 0;
    virtual bool AddRegister(std::uint16_t address, std::uint8_t lsb, std::uint8_t length) = 0;
    virtual bool ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                              std::uint8_t maskUpdate, bool fromDevice) = 0;
    virtual bool ReadRegister(std::uint16_t address, bool fromDevice) = 0;
    virtual bool ReadAllRegisters() = 0;
    virtual bool WriteRegister(std::uint16_t address, std::int8_t bitPos, std::uint8_t bitLength, std::uint32_t value,
                               std::uint8_t msbFirst, bool toDevice) = 0;
    virtual bool WriteRegister(std::uint16_t address, std::uint8_t value, bool toDevice) = 0;
    virtual std::uint32_t GetRegisterVal(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                         std::uint8_t msbFirst) = 0;
    virtual std::uint8_t GetRegisterVal(std::uint16_t address) = 0;
    virtual std::uint8_t IsValid(std::uint16_t address) = 0;
    virtual std::uint8_t IsUpdated(std::uint16_t address) = 0;
};

// Interface modes of the sensor.
enum SensorIfMode : std::uint32_t
{
    SENSOR_IF_SPI = 0,
    SENSOR_IF_I2C = 1,
    SENSOR_IF_NONE = 255,
};

// Nothing is thrown out of the table: every failure of the board module,
// thrown or returned, is a false result with its log line, and leaves the
// cached byte as it was. Fields are at most 32 bits wide, counted from bit 0
// of their first address, and lie within the 16-bit address space.
class CSensorRegDataTable : public CSensorRegDataTableIF
{
public:
    explicit CSensorRegDataTable(CBoardModuleIF* board);

    bool SetIfMode(std::uint32_t mode) override;
    bool SetSlaveAddress(std::uint8_t address) override;
    std::uint8_t GetSlaveAddress() override { return m_slaveAddress; }
    bool Set3wChipID(std::uint8_t chipId) override;
    std::uint8_t Get3wChipID() override { return m_chipId; }
    bool SetChipIdReadBit(std::uint8_t readBit) override;
    std::uint8_t GetChipIdReadBit() override { return m_readBit; }
    bool IsChipIdReadBitSet() override { return m_readBit != 0; }
    bool AddCID(int category, std::uint32_t chipId) override;
    std::uint32_t GetCID(int category) override;
    bool HasCIDTable() override { return !m_cids.empty(); }
    void ClearCIDTable() override { m_cids.clear(); }
    void SetDeviceReadEnable(std::uint8_t enable) override { m_deviceReadEnable = enable; }
    void SetWriteWait(std::uint32_t milliseconds) override { m_writeWaitMs = milliseconds; }
    std::uint32_t GetWriteWait() override { return m_writeWaitMs; }
    void SetBridgeMode(std::uint8_t on) override;
    std::uint32_t GetIfMode() override { return m_ifMode; }
    bool Reset() override;
    bool AddRegister(std::uint16_t address, std::uint8_t lsb, std::uint8_t length) override;
    bool ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength, std::uint8_t maskUpdate,
                      bool fromDevice) override;
    bool ReadRegister(std::uint16_t address, bool fromDevice) override;
    bool ReadAllRegisters() override;
    bool WriteRegister(std::uint16_t address, std::int8_t bitPos, std::uint8_t bitLength, std::uint32_t value,
                       std::uint8_t msbFirst, bool toDevice) override;
    bool WriteRegister(std::uint16_t address, std::uint8_t value, bool toDevice) override;
    std::uint32_t GetRegisterVal(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                 std::uint8_t msbFirst) override;
    std::uint8_t GetRegisterVal(std::uint16_t address) override;
    std::uint8_t IsValid(std::uint16_t address) override;
    std::uint8_t IsUpdated(std::uint16_t address) override;

private:
    struct CachedByte
    {
        std::uint8_t value = 0;
        std::uint8_t updated = 0;
        std::uint8_t valid = 0;
    };

    static void Store(CachedByte& cached, std::uint8_t value);
    // The cache record of an address; null when absent or past 0xFFFF.
    const CachedByte* Cached(std::uint32_t address) const;
    CachedByte* Cached(std::uint32_t address);
    bool ReadI2C(std::uint16_t address, CachedByte& cached);
    bool ReadSPI(std::uint16_t address, CachedByte& cached);
    bool WriteThroughBridge(std::uint16_t address, std::uint8_t value);
    bool WriteDirect(std::uint16_t address, std::uint8_t value);
    // Bytes of a field and its word as the cache holds them now.
    std::uint32_t JoinCached(std::uint16_t address, std::uint32_t count, bool msbFirst) const;

    std::uint32_t m_ifMode = SENSOR_IF_NONE;
    std::uint8_t m_slaveAddress = 0x20;
    std::uint8_t m_chipId = 0;
    std::uint8_t m_readBit = 0;
    std::uint8_t m_deviceReadEnable = 1;
    std::uint8_t m_bridge = 0;
    std::uint32_t m_writeWaitMs = 0;
    CBoardModuleIF* m_board;
    std::map<std::uint16_t, CachedByte> m_cache;
    std::map<int, std::uint32_t> m_cids;
};
