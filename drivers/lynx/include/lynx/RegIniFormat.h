#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Header lines of a register ini file and the data lines they announce.
namespace lynx {

struct RegIniFormat
{
    int number;                // 0 to 3, as the files name them
    std::size_t headerFields;  // a data line has one more, which is not read
    bool byName;               // register name instead of address and bits
    bool hasGroup;
};

// The format a prepared header line sets: its field count and the column
// words it holds select it. Nothing for any other line.
std::optional<RegIniFormat> FindRegIniFormat(const std::string& line, std::size_t fieldCount);

}  // namespace lynx
