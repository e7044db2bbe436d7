#pragma once

#include <string>
#include <string_view>

namespace sextant_coder {

// Encodes one source line (without its line end): every byte inverted, then
// four symbols per three bytes, most significant bits first; a final byte
// gives two symbols and two pads, a final pair three symbols and one pad.
std::string EncodeLine(std::string_view line);

}  // namespace sextant_coder
