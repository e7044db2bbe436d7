#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Splits texts at any of a set of delimiter characters. Runs of delimiters
// give no empty tokens; each token loses its leading quote characters and
// its trailing blanks. Quotes do not protect delimiters.
class Splitter {
public:
    Splitter(std::string delimiters, std::string quotes);
    virtual ~Splitter() = default;

    // Appends the tokens converted in base 10 (Windows 32-bit strtol); returns
    // the size of `out`.
    virtual int SplitIntegers(std::string_view input, std::vector<int>& out) const;
    // Appends the trimmed tokens of `input`; returns the size of `out`.
    virtual int Split(std::string_view input, std::vector<std::string>& out) const;
    // The first trimmed tokens of `input`, as many as `out` holds at most, as
    // views into `input`; the rest is not cut. Returns how many were found.
    std::size_t SplitFirst(std::string_view input, std::span<std::string_view> out) const;

    // Finds the token starting at or after `position` and moves `position`
    // past its closing delimiter; false when no token is left.
    bool NextToken(std::string_view input, std::size_t& position, std::string_view& token) const;

    // Drops leading characters found in `characters` and trailing spaces.
    static std::string_view TrimToken(std::string_view text, std::string_view characters);

private:
    std::string delimiters_;
    std::string quotes_;
};
