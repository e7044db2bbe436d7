#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One named sensor register field of a register information file. Bits
// count across the register's bytes: bit b lies at address + b / 8.
struct RegInfo
{
    std::string name;
    std::uint16_t address = 0;
    std::uint8_t startBit = 0;
    std::uint8_t endBit = 0;
    std::uint8_t registerLength = 0;
    std::uint8_t subRegisterLength = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::uint32_t mask = 0;
};

namespace lynx {

// Whether a line of the file is a header line, skipped whole.
bool IsRegInfoHeader(const std::string& line);

// The entry of one data line split at its commas; nothing when the line is
// skipped. Each skip and each completed field is logged with the line's
// number.
std::optional<RegInfo> ParseRegInfoLine(const std::vector<std::string>& fields);

}  // namespace lynx
