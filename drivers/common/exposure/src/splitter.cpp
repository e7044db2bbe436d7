/*
 * Cuts text into tokens at a set of delimiter characters. NextToken does the scanning for Split
 * and SplitFirst, which pass each token through TrimToken; SplitIntegers builds on Split.
 */
#include "exposure/splitter.h"

#include <tq/win32/numbers.h>

#include <utility>

Splitter::Splitter(std::string delimiters, std::string quotes)
    : delimiters_(std::move(delimiters)), quotes_(std::move(quotes))
{
}

bool Splitter::NextToken(std::string_view input, std::size_t& position, std::string_view& token) const
{
    // Skipping a run of delimiters means no empty token comes from it: "a,,b" cut at commas gives
    // "a", then "b". On false, token is left as it was.
    const std::size_t begin = input.find_first_not_of(delimiters_, position);
    if (begin == std::string_view::npos) {
        position = input.size();
        return false;
    }
    std::size_t end = input.find_first_of(delimiters_, begin);
    if (end == std::string_view::npos) {
        end = input.size();
        position = end;
    } else {
        position = end + 1;
    }
    token = input.substr(begin, end - begin);
    return true;
}

int Splitter::Split(std::string_view input, std::vector<std::string>& out) const
{
    std::size_t position = 0;
    std::string_view token;
    while (NextToken(input, position, token)) {
        // Appends without clearing out, so the returned count includes what was there before. A
        // token trimmed to nothing still takes a place.
        out.emplace_back(TrimToken(token, quotes_));
    }
    return static_cast<int>(out.size());
}

std::size_t Splitter::SplitFirst(std::string_view input, std::span<std::string_view> out) const
{
    std::size_t position = 0;
    std::size_t count = 0;
    std::string_view token;
    while (count < out.size() && NextToken(input, position, token)) {
        // The views point into input, which must outlive them.
        out[count++] = TrimToken(token, quotes_);
    }
    return count;
}

int Splitter::SplitIntegers(std::string_view input, std::vector<int>& out) const
{
    std::vector<std::string> tokens;
    Split(input, tokens);
    for (const std::string& token : tokens) {
        out.push_back(tq::win32::strtol32(token.c_str(), nullptr, 10));
    }
    return static_cast<int>(out.size());
}

std::string_view Splitter::TrimToken(std::string_view text, std::string_view characters)
{
    const std::size_t begin = text.find_first_not_of(characters);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(' ');
    // A quote followed by blanks gets here: begin is 1 and last is 0.
    if (last == std::string_view::npos || last < begin) {
        return {};
    }
    return text.substr(begin, last - begin + 1);
}
