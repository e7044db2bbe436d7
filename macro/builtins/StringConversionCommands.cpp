/*
 * Converts between numbers and their text. The two integer-to-text commands print into a local
 * buffer and share one length check. The three text-to-number commands differ only in kind and
 * messages: they share a path that first cuts the text to its leading number, then converts it and
 * tells a real zero from a text that held no number.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "ClassicLocale.h"
#include "tq/win32/numbers.h"

namespace {

// `printed` is what snprintf returned: negative on an error, 1024 or more when the text was cut
// short. The limit has to match the size of the callers' buffers.
bool SetPrinted(CMacroPropertyIF* call, int printed, const char* text) {
  if (printed < 0 || printed >= 1024) return false;
  return call->vfSetResultString(text);
}

enum class ENumberKind { Decimal, Hexadecimal, Floating };

// `empty` is reported when cutting leaves nothing, `zero` when something is left but converts to 0
// without being read to its end.
struct SNumberMessages {
  const char* empty;
  const char* zero;
};

// The text of a number command cut to what its conversion may read.
std::string CutNumberText(std::string text, ENumberKind kind) {
  const std::size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // The prefix goes but the sign stays, so "-0x1F" becomes "-1F". A bare "0x" leaves nothing and
  // "+0x" leaves "+"; both end in an error later on.
  if (kind == ENumberKind::Hexadecimal && text.size() >= start + 2 && text[start] == '0' &&
      (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    if (text.size() == start + 2) return text.substr(0, start);
    text.erase(start, 2);
  }
  // Scanning stops at the first character that doesn't belong, and the rest is ignored rather than
  // refused: "12abc" gives "12" and "1.5.2" gives "1.5". Exponents are not taken either, so "1e5"
  // is cut to "1".
  bool point = false;
  std::size_t end = start;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (digit || (kind == ENumberKind::Hexadecimal && hexLetter)) continue;
    if (kind == ENumberKind::Floating && c == '.' && !point) {
      point = true;
      continue;
    }
    break;
  }
  return text.substr(0, end);
}

bool ConvertNumberText(CMacroPropertyIF* call, ENumberKind kind, const SNumberMessages& messages) {
  if (call->vfCheckArgCount(1, 1) == kBadCount) return false;
  const char* text = call->vfGetArgString(0);
  if (text == nullptr || *text == '\0') return Fail(call, "Error: target string is null.");
  if (!call->vfCheckNoAssignedValue(false)) return false;

  const std::string cut = CutNumberText(text, kind);
  if (cut.empty()) return Fail(call, messages.empty);
  char* end = nullptr;
  // The conversions set errno on failure but don't clear it on success, so an old ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  if (kind == ENumberKind::Floating) {
    // The locale is passed in, so the process locale doesn't decide which character is the decimal
    // point.
    const double value = ::strtod_l(cut.c_str(), &end, ClassicLocale());
    if (errno == ERANGE) return Fail(call, "Error: " + cut + " is out of range");
    // A lone "-" or "." survives the cut but converts to 0 with `end` short of the text's end. For
    // "0" the whole text is consumed, and 0 is a proper result.
    if (value == 0 && end != cut.c_str() + cut.size()) return Fail(call, messages.zero);
    return call->vfSetResultFloat(value);
  }
  const uint32_t value = tq::win32::strtoul32(cut.c_str(), &end, kind == ENumberKind::Decimal ? 10 : 16);
  if (errno == ERANGE) return Fail(call, "Error: " + cut + " is out of range");
  if (value == 0 && end != cut.c_str() + cut.size()) return Fail(call, messages.zero);
  // The 32 bits are kept and read as signed: FFFFFFFF comes out as -1.
  return call->vfSetResultInt(static_cast<int32_t>(value));
}

}  // namespace

CMacroCategoryCmdString_int2Hexstr::CMacroCategoryCmdString_int2Hexstr()
    : CMacroCategoryBase("string", "int2hex", true, false, "") {}

bool CMacroCategoryCmdString_int2Hexstr::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(1, 2);
  int32_t value = 0;
  int32_t width = 0;
  if (count == kBadCount || !GetAnyInt(call, 0, value) || (count == 2 && !call->vfGetArgInt(1, 1, 32, &width)) ||
      !call->vfCheckNoAssignedValue(false)) {
    return false;
  }
  char text[1024];
  // Negative values print as their 32-bit pattern, -1 as FFFFFFFF. The width is a minimum filled
  // with zeros: 255 with width 4 gives 00FF, while a longer number is not cut.
  const auto bits = static_cast<unsigned>(value);
  const int printed = count == 2 ? std::snprintf(text, sizeof text, "%0*X", width, bits)
                                 : std::snprintf(text, sizeof text, "%X", bits);
  return SetPrinted(call, printed, text);
}

CMacroCategoryCmdString_int2Decstr::CMacroCategoryCmdString_int2Decstr()
    : CMacroCategoryBase("string", "int2dec", true, false, "") {}

bool CMacroCategoryCmdString_int2Decstr::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(1, 3);
  int32_t value = 0;
  int32_t width = 0;
  // Blanks are the default padding; mode 0 asks for zeros. For -5 with width 4 that is "  -5"
  // against "-005".
  int32_t padMode = 1;
  if (count == kBadCount || !GetAnyInt(call, 0, value) || (count >= 2 && !call->vfGetArgInt(1, 1, 32, &width)) ||
      (count == 3 && !call->vfGetArgInt(2, 0, 1, &padMode)) || !call->vfCheckNoAssignedValue(false)) {
    return false;
  }
  char text[1024];
  int printed;
  if (count == 1) printed = std::snprintf(text, sizeof text, "%d", value);
  else if (padMode == 0) printed = std::snprintf(text, sizeof text, "%0*d", width, value);
  else printed = std::snprintf(text, sizeof text, "%*d", width, value);
  return SetPrinted(call, printed, text);
}

CMacroCategoryCmdString_Str2Dec::CMacroCategoryCmdString_Str2Dec()
    : CMacroCategoryBase("string", "str2dec", true, false, "") {}

bool CMacroCategoryCmdString_Str2Dec::vfRun(CMacroPropertyIF* call) {
  return ConvertNumberText(call, ENumberKind::Decimal,
                           {"Error: Can't be converted to decimal a string.",
                            "Error: Can't be converted to decimal a string."});
}

CMacroCategoryCmdString_Hex2Dec::CMacroCategoryCmdString_Hex2Dec()
    : CMacroCategoryBase("string", "hex2dec", true, false, "") {}

bool CMacroCategoryCmdString_Hex2Dec::vfRun(CMacroPropertyIF* call) {
  return ConvertNumberText(call, ENumberKind::Hexadecimal,
                           {"Error: Can't be converted to decimal a hexadecimal.",
                            "Error: Can't be converted to adecimal a hexadecimal."});
}

CMacroCategoryCmdString_Str2Float::CMacroCategoryCmdString_Str2Float()
    : CMacroCategoryBase("string", "str2float", true, false, "") {}

bool CMacroCategoryCmdString_Str2Float::vfRun(CMacroPropertyIF* call) {
  return ConvertNumberText(call, ENumberKind::Floating,
                           {"Error: Can't be converted to float a string.",
                            "Error: Can't be converted to float a string."});
}
