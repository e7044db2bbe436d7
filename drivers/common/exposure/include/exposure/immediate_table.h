#pragma once

#include <string_view>
#include <vector>

template <typename T>
struct Range {
    virtual ~Range() = default;
    T lower{};
    T upper{};
};

// One range of codes and the register value it selects.
struct Immediate : Range<int> {
    int value = 0;
};

// Range-to-value table written as "lower,upper,value,lower,upper,value,...".
class ImmediateTable {
public:
    virtual ~ImmediateTable() = default;

    // Appends one entry per complete triple of numbers; keeps earlier entries.
    void Load(std::string_view text);
    // The value of the first entry holding x, else defaultValue.
    int Lookup(int x) const;

    std::vector<Immediate> entries;
    int defaultValue = 0;
};

// "0x"/"0X" followed by hexadecimal digits (accumulated in 32 bits), else
// decimal; leading blanks are skipped first.
int ParseNumber(std::string_view text);
