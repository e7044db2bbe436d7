/*
 * Stores register fields as per-byte records and answers look-ups, overlap checks and access
 * queries on them. AddField asks IsFree first, then files one record per byte in m_byAddress and
 * one record for the whole field in m_byName. IsFree, IsWritable and GetWritableMask all build on
 * JoinedMasks, which merges the records of an address range into masks with the least significant
 * byte first. The look-ups return pointers into the two maps, so Clear, or an AddField that grows
 * the vector of the same address, can leave them dangling.
 */
#include "kite1usb/SensorRegInfoTable.h"

#include <optional>

#include "RegisterAddresses.h"

namespace {

constexpr std::uint8_t kWholeByte = 255;

bool IsWritableAccess(std::uint32_t access)
{
    return access == 1 || access == 2;
}

// Clips the range to one byte: 6 to 9 gives 0xC0, and a range that starts above bit 7 or runs
// backwards gives 0. A negative first would make the shift invalid, so FieldByte clamps it
// beforehand.
std::uint8_t BitsFromTo(int first, int last)
{
    if (first > 7 || last < first) return 0;
    if (last > 7) last = 7;
    return static_cast<std::uint8_t>(((1u << (last - first + 1)) - 1) << first);
}

// The bits of the byte that a record's (lsb, length) part describes.
std::uint8_t PartMask(std::uint8_t lsb, std::int8_t length)
{
    // The sign of length tells the parts apart: positive runs upwards from lsb, negative covers
    // bits 0 to lsb, and 0 means the whole byte when lsb is 255.
    if (length > 0) return BitsFromTo(lsb, lsb + length - 1);
    if (length < 0) return BitsFromTo(0, lsb);
    return lsb == kWholeByte ? 0xFF : 0;
}

bool InModel(std::uint8_t lsb, std::int8_t length)
{
    return lsb <= 7 && length >= 1;
}

// Expects values that passed InModel. With lsb 6 and length 4 the last bit is 9, and 9 / 8 + 1
// gives 2 bytes.
std::size_t ByteCount(std::uint8_t lsb, std::int8_t length)
{
    return (lsb + length - 1) / 8 + 1;
}

bool PassesLastAddress(std::uint16_t address, std::size_t count)
{
    // The sum is computed as std::size_t, so 0xFFFF with 2 bytes gives 0x10000 and does not wrap
    // to 0.
    return address + count - 1 > kLastRegisterAddress;
}

// The field's bits lsb .. lsb + length - 1 that fall into byte p of its word.
std::uint8_t FieldByte(std::uint8_t lsb, std::int8_t length, std::size_t p)
{
    // Byte 0 is the least significant. For lsb 6 and length 4, byte 0 gives 0xC0; in byte 1 first
    // is -2, is raised to 0, and the result is 0x03.
    const int first = lsb - static_cast<int>(8 * p);
    const int last = lsb + length - 1 - static_cast<int>(8 * p);
    return BitsFromTo(first < 0 ? 0 : first, last);
}

// The bits a look-up request selects in one byte, as the record it is
// compared with reads it.
std::uint8_t RequestMask(std::uint8_t lsb, std::int8_t length, const SensorRegFieldRecord& record)
{
    if (lsb == kWholeByte && length == 0) return 0xFF;
    if (length < 0) return BitsFromTo(0, lsb);
    const int last = lsb + length - 1;
    // In an MSB-first field that spans bytes, the starting address holds the top bits: a request
    // (6, 4) ends at bit 9 and so selects bits 0 and 1 there.
    if (record.msbFirst && last >= 8) return BitsFromTo(0, last % 8);
    return BitsFromTo(lsb, last);
}

}  // namespace

bool CSensorRegInfoTable::Clear()
{
    m_byAddress.clear();
    m_byName.clear();
    return true;
}

bool CSensorRegInfoTable::AddField(std::uint16_t address, const std::string& name, std::uint8_t lsb, std::int8_t length,
                                   std::uint32_t access, std::uint8_t attribute, const std::string& description,
                                   std::int8_t msbFirst)
{
    // A refusal leaves both maps unchanged. Passing also proves that lsb and length are in range,
    // which ByteCount and the negation of length below rely on.
    if (!IsFree(address, lsb, length)) return false;
    SensorRegFieldRecord record{address, name,      lsb,         length,
                                access,  attribute, description, static_cast<std::uint8_t>(msbFirst)};
    // The top part comes first here: (6, 4) becomes (1, -4), bits 0 and 1 of the first byte, and
    // the loop then gives the second byte (6, 4), its bits 6 and 7.
    if (msbFirst && lsb + length >= 9) {
        record.lsb = static_cast<std::uint8_t>((lsb + length - 1) % 8);
        record.length = static_cast<std::int8_t>(-length);
    }
    int remaining = length;
    const std::size_t count = ByteCount(lsb, length);
    for (std::size_t i = 0; i < count; ++i) {
        record.address = static_cast<std::uint16_t>(address + i);
        m_byAddress[record.address].push_back(record);
        // One part of a field has a positive length, and it carries the field's original lsb and
        // length, so it serves as the by-name record once the start address is restored. A
        // repeated name replaces the earlier entry.
        if (record.length > 0) {
            SensorRegFieldRecord named = record;
            named.address = address;
            m_byName.insert_or_assign(name, named);
        }
        if (msbFirst) {
            remaining -= record.lsb < kWholeByte ? record.lsb + 1 : 8;
            record.lsb = remaining < 9 ? static_cast<std::uint8_t>(8 - remaining) : kWholeByte;
            record.length = remaining < 9 ? length : 0;
        } else {
            // For lsb 4 and length 16, the first byte takes 4 bits and leaves 12, so a whole-byte
            // record (255, 0) follows; that leaves 4, and the last byte gets (3, -16).
            remaining -= 8 - (record.lsb == kWholeByte ? 0 : record.lsb);
            record.lsb = remaining < 9 ? static_cast<std::uint8_t>(remaining - 1) : kWholeByte;
            record.length = remaining < 9 ? static_cast<std::int8_t>(-length) : 0;
        }
    }
    return true;
}

const SensorRegFieldRecord* CSensorRegInfoTable::FindByName(const std::string& name) const
{
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &found->second;
}

const SensorRegFieldRecord* CSensorRegInfoTable::FindField(std::uint16_t address, std::uint8_t lsb,
                                                           std::int8_t length) const
{
    const auto* records = GetFields(address);
    if (!records) return nullptr;
    // Records are tried in the order they were added, and the first to pass one of the three tests
    // wins: same part, whole-byte record, or shared bits.
    for (const auto& record : *records) {
        if (record.lsb == lsb && record.length == length) return &record;
        if (record.lsb == kWholeByte && record.length == 0) return &record;
        if (PartMask(record.lsb, record.length) & RequestMask(lsb, length, record)) return &record;
    }
    return nullptr;
}

const std::vector<SensorRegFieldRecord>* CSensorRegInfoTable::GetFields(std::uint16_t address) const
{
    const auto found = m_byAddress.find(address);
    return found == m_byAddress.end() ? nullptr : &found->second;
}

std::optional<std::vector<std::uint8_t>> CSensorRegInfoTable::JoinedMasks(std::uint16_t address, std::uint8_t lsb,
                                                                          std::int8_t length, bool writableOnly,
                                                                          bool& noneAt) const
{
    noneAt = false;
    if (!InModel(lsb, length)) return std::nullopt;
    const std::size_t count = ByteCount(lsb, length);
    if (PassesLastAddress(address, count)) return std::nullopt;
    std::vector<std::uint8_t> word(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* records = GetFields(static_cast<std::uint16_t>(address + i));
        std::uint8_t mask = 0;
        bool picked = false;
        if (records) {
            for (const auto& record : *records) {
                if (writableOnly && !IsWritableAccess(record.access)) continue;
                mask |= PartMask(record.lsb, record.length);
                picked = true;
            }
        }
        // Set as soon as one byte of the range has no record that counts, even if the other bytes
        // have some.
        noneAt = noneAt || !picked;
        // The byte's first record decides its place in the word, even when writableOnly skips that
        // record. An address gets a list only when a record is pushed, so front() has an element.
        const bool reversed = records && records->front().msbFirst;
        word[reversed ? count - 1 - i : i] |= mask;
    }
    return word;
}

bool CSensorRegInfoTable::IsFree(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const
{
    bool noneAt = false;
    const auto word = JoinedMasks(address, lsb, length, false, noneAt);
    // A range outside the model or past the last address counts as not free, which is how AddField
    // rejects it.
    if (!word) return false;
    for (std::size_t p = 0; p < word->size(); ++p) {
        if ((*word)[p] & FieldByte(lsb, length, p)) return false;
    }
    return true;
}

bool CSensorRegInfoTable::IsReadable(std::uint16_t address) const
{
    const auto* records = GetFields(address);
    if (!records) return false;
    for (const auto& record : *records) {
        // Access 1 is writable but not readable, 2 is both, and 255 is neither.
        if (record.access != 1 && record.access != 255) return true;
    }
    return false;
}

bool CSensorRegInfoTable::IsWritable(std::uint16_t address, std::uint8_t lsb, std::int8_t length) const
{
    bool noneAt = false;
    const auto word = JoinedMasks(address, lsb, length, true, noneAt);
    if (!word || noneAt) return false;
    for (std::size_t p = 0; p < word->size(); ++p) {
        const std::uint8_t bits = FieldByte(lsb, length, p);
        // Partial cover is not enough: all bits of the field must belong to writable records.
        if (((*word)[p] & bits) != bits) return false;
    }
    return true;
}

bool CSensorRegInfoTable::GetWritableMask(std::uint16_t address, std::uint8_t* mask) const
{
    bool noneAt = false;
    const auto word = JoinedMasks(address, 0, 8, true, noneAt);
    // The mask is written even when the result is false, in which case it is 0; a null pointer
    // skips it.
    if (mask) *mask = (*word)[0];
    return !noneAt;
}
