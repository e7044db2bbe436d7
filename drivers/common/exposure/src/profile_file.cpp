/*
 * Reads typed settings from one section of a profile file. The readers go through Value and treat
 * an absent key like an empty one, leaving the caller's variable untouched, so defaults must be
 * set beforehand. Register descriptions build on this: ReadRegister tries a combined address key
 * and falls back to one key per byte.
 */
#include "exposure/profile_file.h"

#include "exposure/splitter.h"

#include <tq/win32/numbers.h>
#include <tq/win32/path_text.h>

#include <cstdlib>
#include <vector>

namespace exposure {
namespace {

// Values longer than this are cut, as the private-profile buffer of 4096
// characters does.
constexpr std::size_t kLongestValue = 4095;

}  // namespace

bool IsReadableProfile(const char* path)
{
    return path != nullptr && tq::win32::ProfileFile(path).readable();
}

ProfileSection::ProfileSection(const char* path, std::string_view section)
    : file_(path != nullptr ? path : ""), section_(section)
{
}

std::string ProfileSection::Value(std::string_view key) const
{
    return file_.value(section_, key).value_or("").substr(0, kLongestValue);
}

void ProfileSection::ReadInt(std::string_view key, std::int32_t& value) const
{
    const std::string text = Value(key);
    if (!text.empty()) {
        // Base 0 takes the radix from the prefix, so 0x10 is read as 16 and 010 as 8.
        value = tq::win32::strtol32(text.c_str(), nullptr, 0);
    }
}

void ProfileSection::ReadDouble(std::string_view key, double& value) const
{
    const std::string text = Value(key);
    if (!text.empty()) {
        value = std::strtod(text.c_str(), nullptr);
    }
}

void ProfileSection::ReadFlag(std::string_view key, bool& value) const
{
    // Starting from the current flag lets ReadInt leave it as it was when the key is missing.
    std::int32_t number = value ? 1 : 0;
    ReadInt(key, number);
    value = number != 0;
}

bool ProfileSection::ReadRegisterField(std::string_view key, RegisterField& field) const
{
    const std::string text = Value(key);
    if (text.empty()) {
        return false;
    }
    std::vector<std::string> tokens;
    Splitter(",", "\"").Split(text, tokens);
    const auto token = [&tokens](std::size_t index) -> const char* {
        return index < tokens.size() ? tokens[index].c_str() : nullptr;
    };
    // The text is "address,lsb,length" with the last two optional: "0x3012" alone describes 8 bits
    // from bit 0.
    field.address = token(0) != nullptr ? tq::win32::strtoul32(token(0), nullptr, 0) : 0u;
    // lsb and length keep the low 16 bits of what is written.
    field.lsb = static_cast<std::uint16_t>(token(1) != nullptr ? tq::win32::strtol32(token(1), nullptr, 0) : 0);
    field.length = static_cast<std::uint16_t>(token(2) != nullptr ? tq::win32::strtol32(token(2), nullptr, 0) : 8);
    // Address 0 marks the field as disabled, yet the function still returns true because the key
    // was present.
    field.enabled = field.address != 0 ? 1u : 0u;
    return true;
}

void ProfileSection::ReadRegister(std::string_view name, ByteKeys endings, ByteRegister& reg) const
{
    // A present "_addr" key wins even when its address is 0; the byte keys are then not read and
    // only bytes[0] is set.
    if (!ReadRegisterField(std::string(name) + "_addr", reg.bytes[0])) {
        ReadRegisterBytes(name, endings, reg);
    }
}

void ProfileSection::ReadRegisterBytes(std::string_view name, ByteKeys endings, ByteRegister& reg) const
{
    // A missing byte key leaves that byte's field as it was, and the shorter of the two lists ends
    // the loop.
    for (std::size_t n = 0; n < endings.size() && n < reg.bytes.size(); ++n) {
        ReadRegisterField(std::string(name) + endings[n], reg.bytes[n]);
    }
}

}  // namespace exposure
