/*
 * Maps integer ranges to values, using a comma-separated text of lower bound, upper bound and
 * value triples. Load parses the text into entries, and Lookup scans them in the order they were
 * written.
 */
#include "exposure/immediate_table.h"

#include "exposure/splitter.h"

#include <tq/win32/numbers.h>

#include <cctype>
#include <cstdint>
#include <string>

void ImmediateTable::Load(std::string_view text)
{
    std::vector<std::string> tokens;
    Splitter(",", "\"").Split(text, tokens);
    // A trailing group of fewer than three tokens is ignored. Entries are appended, so a second
    // Load adds to the first.
    for (std::size_t i = 0; i + 2 < tokens.size(); i += 3) {
        Immediate entry;
        entry.lower = ParseNumber(tokens[i]);
        entry.upper = ParseNumber(tokens[i + 1]);
        entry.value = ParseNumber(tokens[i + 2]);
        entries.push_back(entry);
    }
}

int ImmediateTable::Lookup(int x) const
{
    // Both bounds are inclusive and the first match wins, so where ranges overlap the earlier one
    // decides.
    for (const Immediate& entry : entries) {
        if (entry.lower <= x && x <= entry.upper) {
            return entry.value;
        }
    }
    return defaultValue;
}

int ParseNumber(std::string_view text)
{
    // Blanks after a comma are the natural spelling; the hex test must see past them.
    const std::size_t begin = text.find_first_not_of(" \t");
    text.remove_prefix(begin == std::string_view::npos ? text.size() : begin);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        // Parsing stops at the first character that is not a hex digit: "0x1F" gives 1 * 16 + 15 =
        // 31. Beyond eight significant digits only the low 32 bits remain.
        for (const char c : text.substr(2)) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
                break;
            }
            const std::uint32_t digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                                            ? static_cast<std::uint32_t>(c - '0')
                                            : static_cast<std::uint32_t>(std::tolower(c) - 'a' + 10);
            value = value * 16u + digit;
        }
        return static_cast<int>(value);
    }
    return tq::win32::atoi32(std::string(text).c_str());
}
