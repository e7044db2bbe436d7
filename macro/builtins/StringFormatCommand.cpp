/*
 * Turns the second argument into a variant by its type and lets FormatOneValue check the format
 * against that type before printing.
 */
#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "StringFormat.h"

CMacroCategoryCmdString_Format::CMacroCategoryCmdString_Format()
    : CMacroCategoryBase("string", "format", true, false, "") {}

bool CMacroCategoryCmdString_Format::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(2, 2) == kBadCount || !call->vfCheckNoAssignedValue(false)) return false;
  const char* format = call->vfGetArgString(0);
  if (format == nullptr || *format == '\0') return Fail(call, "Error: format string is null.");

  FormatValue value;
  switch (call->vfGetArgType(1)) {
    case eMacroValueInteger: {
      int32_t integer = 0;
      if (!GetAnyInt(call, 1, integer)) return false;
      value = integer;
      break;
    }
    case eMacroValueFloating: {
      double floating = 0;
      if (!call->vfGetArgFloat(1, 0.0, 0.0, &floating)) return false;
      value = floating;
      break;
    }
    case eMacroValueString:
      // The variant holds only the pointer, so the text must stay valid until formatting is done.
      // A null pointer is printed as an empty text.
      value = call->vfGetArgString(1);
      break;
    default:  // bool and array values have no conversion
      return Fail(call, "Error: format string is invalid.");
  }
  const SFormatResult result = FormatOneValue(format, value);
  if (result.outcome == EFormatOutcome::Invalid) return Fail(call, "Error: format string is invalid.");
  // An output that is too long fails without a message from here, unlike a refused format.
  if (result.outcome == EFormatOutcome::TooLong) return false;
  return call->vfSetResultString(result.text.c_str());
}
