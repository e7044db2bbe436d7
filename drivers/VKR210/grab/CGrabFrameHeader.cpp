#include "grab/CGrab.h"

namespace {

// The line of `pattern` that starts nearest the front of `words`, when its
// header and payload fit.
bool FindFittingLine(CLineHeaderInfo& pattern, std::int64_t count, const std::uint16_t* words, std::uint32_t& number)
{
    std::int64_t afterSync = 0;
    if (!pattern.FindHeader(count, words, afterSync)) return false;
    if (count - std::int64_t{pattern.Header().length} - afterSync - 4 < 0) return false;
    number = pattern.Header().number;
    return true;
}

}  // namespace

bool CGrab::ParseFrameHeader(CLineHeader& lineHeader, std::int64_t count, const std::uint16_t* words,
                             std::uint32_t& number)
{
    return FindFittingLine(lineHeader.FirstLine(), count, words, number) ||
           FindFittingLine(lineHeader.FollowingLine(), count, words, number);
}
