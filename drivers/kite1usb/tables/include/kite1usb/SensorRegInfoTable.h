#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The definitions of the sensor's register fields as the register information
// file gives them: per byte address the parts of every field with bits there.
//
// A record describes the part of a field inside one byte:
//   length > 0: bits lsb .. min(lsb + length - 1, 7);
//   length < 0: bits 0 .. lsb;
//   lsb 255, length 0: the whole byte.
struct SensorRegFieldRecord
{
    std::uint16_t address = 0;
    std::string name;
    std::uint8_t lsb = 0;
    std::int8_t length = 0;
    // 0 read only, 1 write only, 2 read/write, 255 not connected.
    std::uint32_t access = 255;
    std::uint8_t attribute = 0;
    std::string text;
    // 1 when the field's first address holds its most significant byte.
    std::uint8_t msbFirst = 0;
};

using SensorRegFieldMap = std::map<std::uint16_t, std::vector<SensorRegFieldRecord>>;

class CSensorRegInfoTableIF
{
public:
    virtual ~CSensorRegInfoTableIF() = default;
    virtual bool Clear() = 0;
    virtual bool AddField(std::uint16_t address, const std::string& name, std::uint8_t lsb, std::int8_t length,
                          std::uint32_t access, std::uint8_t attribute, const std::string& description,
                          std::int8_t msbFirst) = 0;
    virtual const SensorRegFieldRecord* FindByName(const std::string& name) const = 0;
    virtual const SensorRegFieldRecord* FindField(std::uint16_t address, std::uint8_t lsb,
                                                  std::int8_t length) const = 0;
    virtual const std::vector<SensorRegFieldRecord>* GetFields(std::uint16_t address) const = 0;
    virtual const SensorRegFieldMap& GetAddressMap() const = 0;
    virtual bool IsFree(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const = 0;
    virtual bool IsReadable(std::uint16_t address) const = 0;
    virtual bool IsWritable(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const = 0;
    virtual bool GetWritableMask(std::uint16_t address, std::uint8_t* mask) const = 0;
};

// A field (lsb, length) counts bits from bit 0 of its first address and
// covers (lsb + length - 1) / 8 + 1 bytes. Fields with lsb above 7, a length
// below 1, or bytes past address 0xFFFF are outside the model: never free,
// never writable.
class CSensorRegInfoTable : public CSensorRegInfoTableIF
{
public:
    bool Clear() override;
    bool AddField(std::uint16_t address, const std::string& name, std::uint8_t lsb, std::int8_t length,
                  std::uint32_t access, std::uint8_t attribute, const std::string& description,
                  std::int8_t msbFirst) override;
    const SensorRegFieldRecord* FindByName(const std::string& name) const override;
    const SensorRegFieldRecord* FindField(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const override;
    const std::vector<SensorRegFieldRecord>* GetFields(std::uint16_t address) const override;
    const SensorRegFieldMap& GetAddressMap() const override { return m_byAddress; }
    bool IsFree(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const override;
    bool IsReadable(std::uint16_t address) const override;
    bool IsWritable(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const override;
    bool GetWritableMask(std::uint16_t address, std::uint8_t* mask) const override;

private:
    // For each byte of a field: the byte parts of the records at its address
    // (only the writable ones when asked) ORed together and placed at the
    // byte's position in the field's word, reversed when the byte's first
    // record is msbFirst. noneAt is set when a byte has no such record. None
    // for a field outside the model.
    std::optional<std::vector<std::uint8_t>> JoinedMasks(std::uint16_t address, std::uint8_t lsb, std::int8_t length,
                                                         bool writableOnly, bool& noneAt) const;

    SensorRegFieldMap m_byAddress;
    std::map<std::string, SensorRegFieldRecord> m_byName;
};
