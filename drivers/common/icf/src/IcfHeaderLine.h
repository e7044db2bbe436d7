#pragma once

#include <string_view>

// One line of an icf file as the header scan sees it. Only comment lines
// ("//" after optional blanks) count: a section header "[name]" or a tag line
// "tag: value". Tag names and values are cut at 255 characters. The texts
// are views into the line.
struct IcfHeaderLine
{
    enum Kind
    {
        kOther,  // not a comment, blank, or a tag line without a value
        kSection,
        kTag
    };
    Kind kind = kOther;
    std::string_view name;  // section or tag name
    std::string_view value;
};

IcfHeaderLine ParseIcfHeaderLine(std::string_view line);
