/*
 * Helpers for the text lines of a definition file: they trim blanks, match a leading keyword in
 * either case and pick out continuation lines. The views they return point into the caller's text,
 * which has to outlive them.
 */
#include "regmodel/DefinitionText.h"

#include <cctype>

namespace reg {

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view keyword)
{
    if (text.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(keyword[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> ContinuationText(std::string_view line)
{
    const std::string_view text = TrimBlanks(line);
    if (text.substr(0, 2) != "//") return std::nullopt;
    const std::string_view after = TrimBlanks(text.substr(2));
    // "  // . abc " yields " abc": blanks before the dot are dropped, those after it kept.
    if (after.empty() || after.front() != '.') return std::nullopt;
    return after.substr(1);
}

}  // namespace reg
