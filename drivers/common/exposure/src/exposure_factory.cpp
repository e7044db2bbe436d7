/*
 * Turns an algorithm name into a profile type number, and a type number with a file path into a
 * new profile object. The name is lower-cased, a family word picks the code list, and the first
 * listed code found in the name decides the type. A name that matches nothing gives
 * EXPOSURE_TYPE_NONE, and a type without a case gives a null pointer, so callers must check for
 * both.
 */
#include "exposure/exposure_factory.h"

#include "exposure/g00.h"
#include "exposure/g01.h"
#include "exposure/g02.h"
#include "exposure/g03.h"
#include "exposure/g04.h"
#include "exposure/g05.h"
#include "exposure/g06.h"
#include "exposure/g07.h"
#include "exposure/ism_spec.h"
#include "exposure/s00.h"
#include "exposure/s01.h"
#include "exposure/s02.h"
#include "exposure/s03.h"
#include "exposure/s03f.h"
#include "exposure/s04.h"
#include "exposure/s05.h"

#include <string>

namespace {

struct CodeType {
    const char* code;
    int type;
};

constexpr CodeType kGainCodes[] = {
    {"00", EXPOSURE_TYPE_G00}, {"01", EXPOSURE_TYPE_G01}, {"02", EXPOSURE_TYPE_G02}, {"03", EXPOSURE_TYPE_G03},
    {"04", EXPOSURE_TYPE_G04}, {"05", EXPOSURE_TYPE_G05}, {"06", EXPOSURE_TYPE_G06}, {"07", EXPOSURE_TYPE_G07},
};

// "03f" has to stand before "03": the name "shutter03f" contains both, and the first match wins.
constexpr CodeType kShutterCodes[] = {
    {"00", EXPOSURE_TYPE_S00},  {"01", EXPOSURE_TYPE_S01}, {"02", EXPOSURE_TYPE_S02}, {"03f", EXPOSURE_TYPE_S03F},
    {"03", EXPOSURE_TYPE_S03},  {"04", EXPOSURE_TYPE_S04}, {"05", EXPOSURE_TYPE_S05},
};

// Matches a code anywhere in the name, so list order decides, not position in the name: "gain0201"
// gives the type of "01".
template <std::size_t N>
int FirstCodeIn(std::string_view name, const CodeType (&codes)[N])
{
    for (const CodeType& entry : codes) {
        if (name.find(entry.code) != std::string_view::npos) {
            return entry.type;
        }
    }
    return EXPOSURE_TYPE_NONE;
}

}  // namespace

int SelectExposureType(std::string_view algorithm)
{
    // Works on a copy, since the view's characters are read-only; only ASCII letters change,
    // whatever the locale, and the codes are listed in lower case to match.
    std::string name(algorithm);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // A family word settles the search: a name with "gain" but no listed code gives
    // EXPOSURE_TYPE_NONE, even if it also contains "shut" or "ism".
    if (name.find("gain") != std::string::npos) {
        return FirstCodeIn(name, kGainCodes);
    }
    if (name.find("shut") != std::string::npos) {
        return FirstCodeIn(name, kShutterCodes);
    }
    return name.find("ism") != std::string::npos ? EXPOSURE_TYPE_ISM : EXPOSURE_TYPE_NONE;
}

// The caller owns the object. A non-null pointer tells that the type is known, not that the file
// was read, as a constructor cannot return the result of Load.
std::unique_ptr<ExposureSpec> CreateExposureSpec(int type, const char* path)
{
    switch (type) {
    case EXPOSURE_TYPE_G00: return std::make_unique<g00::GainSpec>(path);
    case EXPOSURE_TYPE_G01: return std::make_unique<g01::GainSpec>(path);
    case EXPOSURE_TYPE_G02: return std::make_unique<g02::GainSpec>(path);
    case EXPOSURE_TYPE_G03: return std::make_unique<g03::GainSpec>(path);
    case EXPOSURE_TYPE_G04: return std::make_unique<g04::GainSpec>(path);
    case EXPOSURE_TYPE_G05: return std::make_unique<g05::GainSpec>(path);
    case EXPOSURE_TYPE_G06: return std::make_unique<g06::GainSpec>(path);
    case EXPOSURE_TYPE_G07: return std::make_unique<g07::GainSpec>(path);
    case EXPOSURE_TYPE_S00: return std::make_unique<s00::ShutterSpec>(path);
    case EXPOSURE_TYPE_S01: return std::make_unique<s01::ShutterSpec>(path);
    case EXPOSURE_TYPE_S02: return std::make_unique<s02::ShutterSpec>(path);
    case EXPOSURE_TYPE_S03: return std::make_unique<s03::ShutterSpec>(path);
    case EXPOSURE_TYPE_S03F: return std::make_unique<s03f::ShutterSpec>(path);
    case EXPOSURE_TYPE_S04: return std::make_unique<s04::ShutterSpec>(path);
    case EXPOSURE_TYPE_S05: return std::make_unique<s05::ShutterSpec>(path);
    case EXPOSURE_TYPE_ISM: return std::make_unique<IsmSpec>(path);
    default: return nullptr;
    }
}
