/*
 * Holds the module's texts in a small constant table that LoadModuleString searches from the
 * front. Some entries are printf formats, so a caller has to supply arguments that match their
 * conversions in number, order and type.
 */
#include "winlayer/ModuleStrings.h"

#include <array>
#include <utility>

namespace winlayer {

namespace {

constexpr std::array<std::pair<unsigned, const char*>, 8> kEntries = {{
    {kFileNotOpened, "%s\nFile could not be opened."},
    {kFormatError, "line:%d\n%s\nFormat Err."},
    {kValueExceedsRange, "Send value exceeds the register range.\nRegister Name %s\nValue %Xh\nAddress %s"},
    {kVoltageOutOfRange,
     "[%s]Set voltage value is out of range. \nDo you want to continue?\n%0.3f (%0.3f ? v ? %0.3f)"},
    {kColumnName, "Name"},
    {kColumnValue, "Value"},
    {kColumnAddress, "Address"},
    {kColumnExplain, "Explain"},
}};

}  // namespace

const char* LoadModuleString(unsigned entry)
{
    for (const auto& [number, text] : kEntries) {
        if (number == entry) return text;
    }
    return nullptr;
}

}  // namespace winlayer
