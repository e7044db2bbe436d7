#pragma once

#include <string>
#include <string_view>

// The algorithm line of a conf file: the first line that holds something
// besides a "//" comment, and the exposure type its words name.
namespace lynx {

// A line with "gain" picks a gain code ("00" to "07"), else a line with
// "shutter" a shutter code ("00", "01", "02", "03f", "03", "04", "05"), else
// a line with "ism" the macro type; the words and codes in any case.
// EXPOSURE_TYPE_NONE when nothing matches.
int SelectConfAlgorithm(std::string_view algorithmLine);

// Whether the line names the algorithm whose second limit serves as the
// maximum once a channel has it more than once.
bool NamesShutter04(std::string_view algorithmLine);

std::string AsciiLower(std::string_view text);

}  // namespace lynx
