#include "lynx/ConfAlgorithm.h"

#include "exposure/exposure_factory.h"

namespace lynx {

std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

int SelectConfAlgorithm(std::string_view algorithmLine)
{
    const std::string line = AsciiLower(algorithmLine);
    // The shared selection reads "shut" as a shutter word; conf files must
    // say "shutter", so the word is tested here first.
    if (line.find("gain") != std::string::npos || line.find("shutter") != std::string::npos) {
        return SelectExposureType(line);
    }
    return line.find("ism") != std::string::npos ? EXPOSURE_TYPE_ISM : EXPOSURE_TYPE_NONE;
}

bool NamesShutter04(std::string_view algorithmLine)
{
    return AsciiLower(algorithmLine).find("shutter04") != std::string::npos;
}

}  // namespace lynx
