/*
 * Sorts one line into a section header, a tag with its value, or neither, without copying, so the
 * line must outlive the result.
 */
#include "IcfHeaderLine.h"

#include "IcfText.h"
#include "icf/ZvDeviceInfo.h"

namespace {

std::string_view CutText(std::string_view text)
{
    // 255 characters leave room for the ending zero in a 256-character field.
    return text.substr(0, kIcfTextSize - 1);
}

}  // namespace

IcfHeaderLine ParseIcfHeaderLine(std::string_view line)
{
    line = SkipLeadingBlanks(line);
    if (!line.starts_with("//")) return {};
    line = SkipLeadingBlanks(line.substr(2));
    if (line.empty()) return {};

    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        // A bracket left open is dropped even if a colon follows; it never becomes a tag.
        if (close == std::string_view::npos) return {};
        return {IcfHeaderLine::kSection, line.substr(1, close - 1), {}};
    }
    // The character ending the tag name (the colon) is skipped, then blanks.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view value = SkipLeadingBlanks(line.substr(colon + 1));
    if (value.empty()) return {};
    return {IcfHeaderLine::kTag, CutText(line.substr(0, colon)), CutText(value)};
}
