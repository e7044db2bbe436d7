#pragma once

#include <cstddef>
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

    // Finds the token starting at or after `position` and moves `position`
    // past its closing delimiter; false when no token is left.
    bool NextToken(std::string_view input, std::size_t& position, std::string_view& token) const;

    // Drops leading characters found in `characters` and trailing spaces.
    static std::string TrimToken(std::string_view text, std::string_view characters);

private:
    std::string delimiters_;
    std::string quotes_;
};
