/*
 * Fills a printf-style format from the module's strings with the caller's arguments, measuring the
 * length first and then printing into a string of that size; a missing entry gives an empty text.
 */
#include "regmodel/ResourceText.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "winlayer/ModuleStrings.h"

namespace reg {

CString FormatResourceText(unsigned entry, ...)
{
    const char* format = winlayer::LoadModuleString(entry);
    if (format == nullptr) return CString();
    va_list args;
    va_start(args, entry);
    va_list measure;
    // The measuring pass uses up its argument list, so the printing pass needs one of its own.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return CString(std::move(text));
}

}  // namespace reg
