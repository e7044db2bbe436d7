/*
 * Caches sensor registers byte by byte and moves them to and from the sensor through the board. An
 * address must be added with AddRegister before a device read or a write of it can succeed, and
 * device access needs the mode set to I2C or SPI. Field operations are built on the byte
 * operations: a field write refreshes its bytes, merges the value into their joined word and
 * writes them back one at a time. Device reads only fill the cache; GetRegisterVal then hands out
 * the values.
 */
#include "kite1usb/SensorRegDataTable.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "RegisterAddresses.h"
#include "kite1usb/BoardModuleIF.h"
#include "oniutil/log.h"
#include "tq/clock.h"

namespace {

constexpr const char* kSensorTableLogMask = "KiteSensorRegDataTable";
// GetCID's answer for a category without an entry, so an entry stored with this value looks absent
// to ReadSPI.
constexpr std::uint32_t kNoCid = 0xFFFFFFFF;
constexpr unsigned kWordBits = 32;

std::uint8_t Category(std::uint16_t address)
{
    return static_cast<std::uint8_t>(address >> 8);
}
std::uint8_t RegisterInCategory(std::uint16_t address)
{
    return static_cast<std::uint8_t>(address);
}

// Bits bitPos .. bitPos + bitLength - 1 of the 32-bit field word.
std::uint32_t FieldMask(unsigned bitPos, unsigned bitLength)
{
    // The 64-bit one lets length 32 give 0xFFFFFFFF; shifting a 32-bit one by 32 is undefined.
    // Position 4 and length 8 give 0xFF0.
    return static_cast<std::uint32_t>(((std::uint64_t{1} << bitLength) - 1) << bitPos);
}

// Position 4 and length 8 end at bit 11, so 11 / 8 + 1 = 2 bytes. The length must be at least 1.
std::uint32_t FieldByteCount(unsigned bitPos, unsigned bitLength)
{
    return (bitPos + bitLength - 1) / 8 + 1;
}

// For three bytes the shifts are 16, 8, 0 with msbFirst and 0, 8, 16 without.
unsigned ByteShift(std::uint32_t i, std::uint32_t count, bool msbFirst)
{
    return 8 * (msbFirst ? count - 1 - i : i);
}

// Lengths 1..32 whose field stays inside the 32-bit word.
bool LengthInRange(unsigned bitPos, unsigned bitLength)
{
    // At position 4 the longest field is 28 bits, so a field never needs more than four bytes.
    return bitLength >= 1 && bitLength <= kWordBits && bitPos + bitLength <= kWordBits;
}

}  // namespace

CSensorRegDataTable::CSensorRegDataTable(CBoardModuleIF* board) : m_board(board) {}

// Takes any value; one other than I2C or SPI shows up later, when a device read or write returns
// false.
bool CSensorRegDataTable::SetIfMode(std::uint32_t mode)
{
    m_ifMode = mode;
    return true;
}

bool CSensorRegDataTable::SetSlaveAddress(std::uint8_t address)
{
    m_slaveAddress = address;
    return true;
}

bool CSensorRegDataTable::Set3wChipID(std::uint8_t chipId)
{
    m_chipId = chipId;
    return true;
}

bool CSensorRegDataTable::SetChipIdReadBit(std::uint8_t readBit)
{
    m_readBit = readBit;
    return true;
}

// The first entry for a category wins; a second returns false and changes nothing.
bool CSensorRegDataTable::AddCID(int category, std::uint32_t chipId)
{
    return m_cids.emplace(category, chipId).second;
}

std::uint32_t CSensorRegDataTable::GetCID(int category)
{
    const auto found = m_cids.find(category);
    return found == m_cids.end() ? kNoCid : found->second;
}

// A nonzero flag sends writes through the bridge. Reads then skip the device: ReadI2C for the
// value 1, ReadSPI for any nonzero value.
void CSensorRegDataTable::SetBridgeMode(std::uint8_t on)
{
    m_bridge = on;
    m_board->SetBridgeResetFlag(on);
}

// Drops the registered addresses along with their values, so AddRegister and SetIfMode are needed
// again. Read enable, write wait and bridge flag keep their settings.
bool CSensorRegDataTable::Reset()
{
    m_cache.clear();
    m_cids.clear();
    m_ifMode = SENSOR_IF_NONE;
    m_slaveAddress = 0x20;
    m_chipId = 0;
    m_readBit = 0;
    return true;
}

// Adds each byte the field touches: lsb 4 and length 8 give (4 + 8 + 7) / 8 = 2 addresses. An
// address already present keeps its value and flags, so overlapping fields can be added in any
// order.
bool CSensorRegDataTable::AddRegister(std::uint16_t address, std::uint8_t lsb, std::uint8_t length)
{
    const std::uint32_t count = (lsb == 0 && length == 8) ? 1 : (lsb + length + 7) / 8;
    // The 32-bit counter can pass 0xFFFF and end the loop, where a 16-bit one would wrap to 0.
    for (std::uint32_t a = address; a < address + count && a <= kLastRegisterAddress; ++a) {
        m_cache.try_emplace(static_cast<std::uint16_t>(a));
    }
    return true;
}

// The first value sets valid; later ones set updated, even if the value is the same.
void CSensorRegDataTable::Store(CachedByte& cached, std::uint8_t value)
{
    cached.value = value;
    if (cached.valid == 1) {
        cached.updated = 1;
    } else {
        cached.valid = 1;
    }
}

// With fromDevice false this only tells whether the address is registered.
bool CSensorRegDataTable::ReadRegister(std::uint16_t address, bool fromDevice)
{
    const auto found = m_cache.find(address);
    if (found == m_cache.end()) {
        xnLogWarning(kSensorTableLogMask, "Failed to find register address in data table: iAddress=[0x%X]", address);
        return false;
    }
    if (!fromDevice) return true;
    if (m_ifMode == SENSOR_IF_I2C) return ReadI2C(address, found->second);
    if (m_ifMode == SENSOR_IF_SPI) return ReadSPI(address, found->second);
    xnLogError(kSensorTableLogMask, "Failed to FPGACmdSPIRead(A): Unknown sensor control type");
    return false;
}

bool CSensorRegDataTable::ReadI2C(std::uint16_t address, CachedByte& cached)
{
    // Skipped reads count as success and leave the cached byte alone, so true does not prove a
    // fresh value.
    if (m_deviceReadEnable != 1 || m_bridge == 1) return true;
    try {
        Store(cached, m_board->I2CRead16(m_slaveAddress, address));
        return true;
    } catch (...) {
        xnLogError(kSensorTableLogMask, "Failed to I2CRead16");
        return false;
    }
}

// The chip byte is the category ORed with the read bit or, if that is 0, the CID entry of the
// category. Category 0x02 with read bit 0x80 gives 0x82.
bool CSensorRegDataTable::ReadSPI(std::uint16_t address, CachedByte& cached)
{
    try {
        // These cases succeed without a read. Past this line m_chipId is 0.
        if (!m_board->CheckFirmwareLevelB() || m_bridge != 0 || m_chipId != 0) return true;
        std::uint8_t chip = 0;
        if (m_readBit != 0) {
            chip = static_cast<std::uint8_t>(Category(address) | m_readBit);
        } else if (HasCIDTable()) {
            const std::uint32_t cid = GetCID(Category(address));
            if (cid == kNoCid) {
                xnLogError(kSensorTableLogMask, "Can't find CID in data table. iAddress=0x%x", address);
                return false;
            }
            chip = static_cast<std::uint8_t>(cid);
        } else {
            return true;
        }
        std::uint8_t value = 0;
        if (!m_board->FPGACmdSPIRead(&value, chip, RegisterInCategory(address), m_chipId)) {
            xnLogError(kSensorTableLogMask, "Failed to FPGACmdSPIRead. category=0x%x regAddr=0x%x 3wChipID=0x%x", chip,
                       RegisterInCategory(address), m_chipId);
            return false;
        }
        Store(cached, value);
        return true;
    } catch (...) {
        xnLogError(kSensorTableLogMask, "Failed to FPGACmdSPIRead");
        return false;
    }
}

// Reads the field's bytes in address order and stops at the first failure; bytes read before it
// keep their new values. A maskUpdate of 1 limits the change to the field's own bits.
bool CSensorRegDataTable::ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                       std::uint8_t maskUpdate, bool fromDevice)
{
    if (bitPos > 7) {
        xnLogError(kSensorTableLogMask, "Failed to ReadRegister: BitPos is out of range(0-7): bitPos=[%d]", bitPos);
        return false;
    }
    if (!LengthInRange(bitPos, bitLength)) {
        xnLogError(kSensorTableLogMask, "Failed to ReadRegister: bitLength is out of range. (1-32): bitLength=[%d]",
                   bitLength);
        return false;
    }
    if (!fromDevice) return true;
    // Position 6 and length 12 give (6 - 1 + 12) / 8 = 2, so the field ends two addresses on.
    const std::uint32_t last = address + (bitPos - 1 + bitLength) / 8;
    unsigned remaining = bitLength;
    for (std::uint32_t a = address; a <= last; ++a) {
        CachedByte* cached = Cached(a);
        if (!cached) {
            xnLogWarning(kSensorTableLogMask, "Failed to find register address in data table(B): iAddr=[0x%X]", a);
            return false;
        }
        // Saved first because the device read replaces the whole cached byte.
        const std::uint8_t old = cached->value;
        if (!ReadRegister(static_cast<std::uint16_t>(a), true)) return false;
        const unsigned first = a == address ? bitPos : 0;
        // Position 6 and length 12 split into 2, 8 and 2 bits, with masks 0xC0, 0xFF and 0x03.
        const unsigned bits = std::min(8 - first, remaining);
        remaining -= bits;
        if (maskUpdate == 1) {
            const auto mask = static_cast<std::uint8_t>(((1u << bits) - 1) << first);
            cached->value = static_cast<std::uint8_t>((cached->value & mask) | (old & ~mask));
        }
    }
    return true;
}

// Goes in ascending address order and stops at the first failure; an empty cache gives true.
bool CSensorRegDataTable::ReadAllRegisters()
{
    for (const auto& entry : m_cache) {
        if (!ReadRegister(entry.first, true)) return false;
    }
    return true;
}

// The device comes before the cache, so a failed device write leaves the cached byte and its flags
// unchanged.
bool CSensorRegDataTable::WriteRegister(std::uint16_t address, std::uint8_t value, bool toDevice)
{
    const auto found = m_cache.find(address);
    if (found == m_cache.end()) {
        xnLogError(kSensorTableLogMask, "Failed to find register address in data table(A): iAddr=[0x%X]", address);
        return false;
    }
    if (toDevice) {
        if (!(m_bridge ? WriteThroughBridge(address, value) : WriteDirect(address, value))) return false;
    }
    Store(found->second, value);
    return true;
}

// A throw from the board leaves written false, so it is logged and returned like a refusal.
bool CSensorRegDataTable::WriteThroughBridge(std::uint16_t address, std::uint8_t value)
{
    bool written = false;
    if (m_ifMode == SENSOR_IF_I2C) {
        try {
            written = m_board->FPGACmdOC_I2CWrite(m_slaveAddress, address, value);
        } catch (...) {
        }
        if (!written) xnLogError(kSensorTableLogMask, "Failed to FPGACmdOC_I2CWrite: addr=[0x%X]", address);
    } else if (m_ifMode == SENSOR_IF_SPI) {
        try {
            written = m_board->FPGACmdOC_SPIWrite(m_chipId, address, value);
        } catch (...) {
        }
        if (!written) xnLogError(kSensorTableLogMask, "Failed to FPGACmdOC_SPIWrite: addr=[0x%X]", address);
    } else {
        xnLogError(kSensorTableLogMask, "Failed to WriteRegister(A) Unknown sensor control type: ifMode=[%d]",
                   m_ifMode);
    }
    // Waits after each successful byte, so a three-byte field waits three times. WriteDirect has
    // no such wait.
    if (written) tq::clock::sleep_for(std::chrono::milliseconds(m_writeWaitMs));
    return written;
}

bool CSensorRegDataTable::WriteDirect(std::uint16_t address, std::uint8_t value)
{
    bool written = false;
    if (m_ifMode == SENSOR_IF_I2C) {
        try {
            written = m_board->I2CWrite16(m_slaveAddress, address, value);
        } catch (...) {
            xnLogError(kSensorTableLogMask,
                       "CSensorRegDataTable::WriteRegister(A) Failed to write register in CBoardModule::I2CWrite16().");
        }
        if (!written) xnLogError(kSensorTableLogMask, "Failed to I2CWrite16: addr=[0x%X]", address);
    } else if (m_ifMode == SENSOR_IF_SPI) {
        try {
            // Address 0x3004 goes out as category 0x30 and register 0x04.
            written = m_board->FPGACmdSPIWrite(Category(address), RegisterInCategory(address), value, m_chipId);
        } catch (...) {
            xnLogError(
                kSensorTableLogMask,
                "CSensorRegDataTable::WriteRegister(A) Failed to write register in CBoardModule::FPGACmdSPIWrite().");
        }
        if (!written)
            xnLogError(kSensorTableLogMask, "Failed to FPGACmdSPIWrite: 3wChipID=[%d] addr=[0x%X]", m_chipId, address);
    } else {
        xnLogError(kSensorTableLogMask, "Failed to WriteRegister(A): Unknown sensor control type");
    }
    return written;
}

// Checks and refreshes all the field's bytes before the first one is written, so an unregistered
// address or a failed read stops the call with nothing sent.
bool CSensorRegDataTable::WriteRegister(std::uint16_t address, std::int8_t bitPos, std::uint8_t bitLength,
                                        std::uint32_t value, std::uint8_t msbFirst, bool toDevice)
{
    if (bitPos < 0 || bitPos > 7) {
        xnLogError(kSensorTableLogMask, "CSensorRegDataTable::WriteRegister(B) BitPos is out of range. (0-7)");
        return false;
    }
    const auto position = static_cast<unsigned>(bitPos);
    if (!LengthInRange(position, bitLength)) {
        xnLogError(kSensorTableLogMask, "CSensorRegDataTable::WriteRegister(B) bitLength is out of range. (1-32)");
        return false;
    }
    // A value too large is refused, not cut off: length 4 accepts at most 0xF.
    const auto max = static_cast<std::uint32_t>((std::uint64_t{1} << bitLength) - 1);
    if (value > max) {
        xnLogError(kSensorTableLogMask, "CSensorRegDataTable::WriteRegister(B) value is out of range. (00h-%Xh)", max);
        return false;
    }
    const std::uint32_t count = FieldByteCount(position, bitLength);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = address + i;
        const CachedByte* cached = Cached(a);
        if (!cached) {
            xnLogError(kSensorTableLogMask,
                       "CSensorRegDataTable::WriteRegister(B) Can't find register address in data table.");
            return false;
        }
        // The bits around the field are written back with it, so the cache must hold them. A byte
        // never loaded is read from the device even for a cache-only write; a valid one is
        // refreshed only when toDevice is set.
        if (!ReadRegister(static_cast<std::uint16_t>(a), cached->valid != 1 || toDevice)) return false;
    }
    const std::uint32_t mask = FieldMask(position, bitLength);
    // With msbFirst, cached bytes 0x12 and 0x34, position 4, length 8 and value 0xAB, the word
    // 0x1234 becomes 0x1AB4, written as 0x1A and then 0xB4.
    const std::uint32_t word = ((value << position) & mask) | (JoinCached(address, count, msbFirst) & ~mask);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(word >> ByteShift(i, count, msbFirst));
        // A failure here leaves the bytes before it written and cached.
        if (!WriteRegister(static_cast<std::uint16_t>(address + i), byte, toDevice)) return false;
    }
    return true;
}

// Bytes 0x12 and 0x34 join as 0x1234 with msbFirst and as 0x3412 without; an absent address counts
// as 0.
std::uint32_t CSensorRegDataTable::JoinCached(std::uint16_t address, std::uint32_t count, bool msbFirst) const
{
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CachedByte* cached = Cached(address + i);
        if (cached) word |= static_cast<std::uint32_t>(cached->value) << ByteShift(i, count, msbFirst);
    }
    return word;
}

const CSensorRegDataTable::CachedByte* CSensorRegDataTable::Cached(std::uint32_t address) const
{
    // Callers add offsets in 32 bits, so a field running past 0xFFFF is caught here and does not
    // wrap onto address 0.
    if (address > kLastRegisterAddress) return nullptr;
    const auto found = m_cache.find(static_cast<std::uint16_t>(address));
    return found == m_cache.end() ? nullptr : &found->second;
}

CSensorRegDataTable::CachedByte* CSensorRegDataTable::Cached(std::uint32_t address)
{
    return const_cast<CachedByte*>(std::as_const(*this).Cached(address));
}

// Answers from the cache without device access. A range error or absent bytes also give 0, so 0
// alone does not show that a register was read.
std::uint32_t CSensorRegDataTable::GetRegisterVal(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                                  std::uint8_t msbFirst)
{
    if (bitPos > 7) {
        xnLogError(kSensorTableLogMask, "CSensorRegDataTable::GetRegisterVal(B) BitPos is out of range. (0-7)");
        return 0;
    }
    if (!LengthInRange(bitPos, bitLength)) {
        xnLogError(kSensorTableLogMask, "CSensorRegDataTable::GetRegisterVal(B) bitLength is out of range. (1-32)");
        return 0;
    }
    const std::uint32_t word = JoinCached(address, FieldByteCount(bitPos, bitLength), msbFirst);
    return (word & FieldMask(bitPos, bitLength)) >> bitPos;
}

std::uint8_t CSensorRegDataTable::GetRegisterVal(std::uint16_t address)
{
    const CachedByte* cached = Cached(address);
    return cached ? cached->value : 0;
}

// Gives 0 both for an unregistered address and for a registered one that has had no value stored.
std::uint8_t CSensorRegDataTable::IsValid(std::uint16_t address)
{
    const CachedByte* cached = Cached(address);
    return cached ? cached->valid : 0;
}

// Turns 1 with the second stored value, so a byte loaded once still gives 0.
std::uint8_t CSensorRegDataTable::IsUpdated(std::uint16_t address)
{
    const CachedByte* cached = Cached(address);
    return cached ? cached->updated : 0;
}
