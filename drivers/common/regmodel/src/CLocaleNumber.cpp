/*
 * Reads a decimal through strtod_l with one cached "C" locale, so the process locale cannot change
 * the decimal point.
 */
#include "regmodel/CLocaleNumber.h"

#include <locale.h>
#include <stdlib.h>

namespace reg {

double ReadCLocaleDouble(const std::string& text)
{
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace reg
