#pragma once

#include <locale.h>

// The "C" locale, for number texts that always use a full stop whatever the
// process locale says (strtod_l, strtof_l).
locale_t ClassicLocale();
