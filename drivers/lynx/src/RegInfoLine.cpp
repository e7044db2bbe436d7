/*
 * Turns the split fields of one register line into a RegInfo, or nullopt if the line can't be
 * used. LineCheck reads the fields and names the line's number in its warnings. Address, name and
 * bit range are mandatory, while lengths and limits may be empty and are then derived from the bit
 * range. Text that is present but not a number rejects the line in any numeric column that is
 * read.
 */
#include "lynx/RegInfo.h"

#include "LogSources.h"
#include "lynx/BitField.h"
#include "lynx/NumberString.h"

#include <algorithm>

namespace lynx {
namespace {

// Lines with fewer fields are dropped before any lookup, which keeps every Field index below, at
// most 14, inside the vector.
constexpr std::size_t kFieldCount = 19;

enum Field : std::size_t
{
    kNumber = 0,
    kAddress = 3,
    kName = 4,
    kStartBit = 5,
    kEndBit = 6,
    kRegisterLength = 7,
    kSubRegisterLength = 8,
    kMin = 13,
    kMax = 14,
};

// One line's checks, each message naming the line's number.
class LineCheck
{
public:
    // Only a reference is kept, so the vector must outlive the checker.
    explicit LineCheck(const std::vector<std::string>& fields) : m_fields(fields) {}

    const std::string& Text(Field field) const { return m_fields[field]; }

    void Warn(const char* what) const
    {
        LogMessage(kRegInfoLog, XN_LOG_WARNING, "[RegInfo] %s at No.%s register line", what, m_fields[kNumber].c_str());
    }

    // A field that must be present and a number string.
    std::optional<std::uint32_t> Required(Field field, const char* name) const
    {
        if (Text(field).empty()) {
            LogMessage(kRegInfoLog, XN_LOG_WARNING, "[RegInfo] %s not listed at No.%s register line", name,
                       m_fields[kNumber].c_str());
            return std::nullopt;
        }
        return Number(field, name);
    }

    // Warns and returns nullopt on text that is not a number; Required and Optional come here once
    // they know the field is not empty.
    std::optional<std::uint32_t> Number(Field field, const char* name) const
    {
        const std::optional<std::uint32_t> value = ReadNumberString(Text(field));
        if (!value) {
            LogMessage(kRegInfoLog, XN_LOG_WARNING,
                       "[RegInfo] %s must be defined as a number string at No.%s register line", name,
                       m_fields[kNumber].c_str());
        }
        return value;
    }

    // An optional field: `fallback` with a warning when it is empty.
    std::optional<std::uint32_t> Optional(Field field, const char* name, std::uint32_t fallback) const
    {
        // Only an empty field gets the fallback. Malformed text still gives nullopt, which makes
        // the parser reject the line.
        if (Text(field).empty()) {
            LogMessage(kRegInfoLog, XN_LOG_WARNING, "[RegInfo] %s not listed at No.%s register line", name,
                       m_fields[kNumber].c_str());
            return fallback;
        }
        return Number(field, name);
    }

private:
    const std::vector<std::string>& m_fields;
};

}  // namespace

bool IsRegInfoHeader(const std::string& line)
{
    return line.find("Register_Name") != std::string::npos;
}

std::optional<RegInfo> ParseRegInfoLine(const std::vector<std::string>& fields)
{
    // Short lines are dropped without a warning, as the number column itself may be absent.
    if (fields.size() < kFieldCount) {
        return std::nullopt;
    }
    const LineCheck line(fields);
    const std::optional<std::uint32_t> address = line.Required(kAddress, "Address");
    if (!address) {
        return std::nullopt;
    }
    // Sensor registers have 16-bit addresses.
    if (*address > 0xFFFF) {
        line.Warn("Address invalid");
        return std::nullopt;
    }
    if (line.Text(kName).empty()) {
        line.Warn("Register name not listed");
        return std::nullopt;
    }
    const std::optional<std::uint32_t> startBit = line.Required(kStartBit, "Start bit");
    if (!startBit) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> endBit = line.Required(kEndBit, "End bit");
    if (!endBit) {
        return std::nullopt;
    }
    // Fields must lie in bits 0 to 31, lowest bit first.
    if (*endBit >= 32 || *endBit < *startBit) {
        line.Warn("End bit invalid");
        return std::nullopt;
    }
    // Both ends are inclusive: bits 0 to 9 give a count of 10.
    const std::uint32_t bitCount = *endBit - *startBit + 1;

    // Whole bytes needed for that many bits: for bits 0 to 9, 9 / 8 + 1 = 2.
    const std::uint32_t spanLength = (*endBit - *startBit) / 8 + 1;
    std::uint32_t registerLength = spanLength;
    if (line.Text(kRegisterLength).empty()) {
        line.Warn("Register length not listed");
    } else {
        const std::optional<std::uint32_t> length = line.Number(kRegisterLength, "Register length");
        if (!length) {
            return std::nullopt;
        }
        // A length too short for the field is replaced by the computed span, while a longer one is
        // kept. With bits 0 to 9, a listed 1 becomes 2 and a listed 4 stays 4.
        if (*length < spanLength) {
            line.Warn("Register length invalid");
        } else {
            registerLength = *length;
        }
    }

    if (line.Text(kSubRegisterLength).empty()) {
        line.Warn("Sub register length not listed");
    } else {
        const std::optional<std::uint32_t> length = line.Number(kSubRegisterLength, "Sub register length");
        if (!length) {
            return std::nullopt;
        }
        // A mismatch only warns, because the entry stores bitCount whatever the column says.
        if (*length != bitCount) {
            line.Warn("Sub register length invalid");
        }
    }

    const std::optional<std::uint32_t> min = line.Optional(kMin, "Min", 0);
    if (!min) {
        return std::nullopt;
    }
    // The default maximum uses a mask of the field's width placed at bit 0, since it limits the
    // value before shifting; entry.mask below starts at startBit instead.
    const std::optional<std::uint32_t> max = line.Optional(kMax, "Max", FieldMask(0, bitCount));
    if (!max) {
        return std::nullopt;
    }

    RegInfo entry;
    entry.name = line.Text(kName);
    // The narrowing loses nothing: the address was limited to 0xFFFF and both bit positions to 31.
    entry.address = static_cast<std::uint16_t>(*address);
    entry.startBit = static_cast<std::uint8_t>(*startBit);
    entry.endBit = static_cast<std::uint8_t>(*endBit);
    // Kept for the record only; a length beyond a byte is held at 255.
    entry.registerLength = static_cast<std::uint8_t>(std::min<std::uint32_t>(registerLength, 0xFF));
    entry.subRegisterLength = static_cast<std::uint8_t>(bitCount);
    entry.min = *min;
    entry.max = *max;
    entry.mask = FieldMask(*startBit, bitCount);
    return entry;
}

}  // namespace lynx
