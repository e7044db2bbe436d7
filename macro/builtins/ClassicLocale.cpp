/*
 * Creates one "C" locale on the first call and shares it afterwards.
 */
#include "ClassicLocale.h"

locale_t ClassicLocale() {
  static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}
