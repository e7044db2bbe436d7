/*
 * Recognises a register file's layout from its header line. The first table row whose field count
 * is equal and whose words all occur in the line decides the format; otherwise the result is
 * nullopt.
 */
#include "lynx/RegIniFormat.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace lynx {
namespace {

struct HeaderKind
{
    RegIniFormat format;
    std::initializer_list<std::string_view> words;
};

const HeaderKind kHeaders[] = {
    {{1, 2, true, false}, {"RegisterName", "Value"}},
    {{3, 3, true, true}, {"RegisterName", "Group", "Value"}},
    {{0, 5, false, false}, {"Address", "Value", "Start_bit", "End_bit", "RegisterLength"}},
    {{2, 6, false, true}, {"Address", "Group", "Value", "Start_bit", "End_bit", "RegisterLength"}},
};

}  // namespace

std::optional<RegIniFormat> FindRegIniFormat(const std::string& line, std::size_t fieldCount)
{
    for (const HeaderKind& header : kHeaders) {
        // Words are found as case-sensitive substrings in any order, so a longer column name
        // containing the word also matches.
        const bool hasWords = std::all_of(header.words.begin(), header.words.end(), [&line](std::string_view word) {
            return line.find(word) != std::string::npos;
        });
        if (fieldCount == header.format.headerFields && hasWords) {
            return header.format;
        }
    }
    return std::nullopt;
}

}  // namespace lynx
