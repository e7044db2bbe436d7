/*
 * Cuts a text into an array of strings, builds an array from the arguments, and tells an array's
 * size. The commands check their arguments through `call`, gather the values in local vectors and
 * hand them over as a count and a pointer. Those vectors, and the strings they point into,
 * therefore have to live until the result call returns.
 */
#include <string>
#include <vector>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"

namespace {

// Trims blanks only; tabs and other white space stay. A piece of nothing but blanks becomes empty.
std::string WithoutSpaces(const std::string& piece) {
  const std::size_t first = piece.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return piece.substr(first, piece.find_last_not_of(' ') - first + 1);
}

}  // namespace

CMacroCategoryCmdString_Split::CMacroCategoryCmdString_Split()
    : CMacroCategoryBase("string", "split", true, false, "") {}

bool CMacroCategoryCmdString_Split::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(1, 3);
  if (count == kBadCount) return false;
  const char* text = call->vfGetArgString(0);
  if (text == nullptr || *text == '\0') return Fail(call, "Error: target string is null.");
  // Stands when only the text is given; an explicit delimiter may be longer than one character but
  // not empty, since an empty one would be found at every position without moving `start`.
  const char* delimiter = ",";
  if (count >= 2) {
    delimiter = call->vfGetArgString(1);
    if (delimiter == nullptr || *delimiter == '\0') return Fail(call, "Error: delimiter is null.");
  }
  int32_t trim = 0;
  if ((count == 3 && !call->vfGetArgInt(2, 0, 1, &trim)) || !call->vfCheckNoAssignedValue(false)) return false;

  const std::string whole(text);
  const std::string separator(delimiter);
  std::vector<std::string> pieces;
  // Empty pieces are kept: "a,,b," gives "a", "", "b" and "". The last piece is pushed before the
  // break, so a text without the delimiter yields one piece, itself.
  for (std::size_t start = 0;;) {
    const std::size_t found = whole.find(separator, start);
    const std::string piece = whole.substr(start, found == std::string::npos ? std::string::npos : found - start);
    pieces.push_back(trim == 1 ? WithoutSpaces(piece) : piece);
    if (found == std::string::npos) break;
    start = found + separator.size();
  }
  // The pointers are taken only once `pieces` has stopped growing, because a reallocation could
  // move the strings and leave them dangling.
  std::vector<const char*> texts;
  for (const std::string& piece : pieces) texts.push_back(piece.c_str());
  return call->vfSetResultStringArray(static_cast<uint32_t>(texts.size()), texts.data());
}

CMacroCategoryCmdArray_Init::CMacroCategoryCmdArray_Init() : CMacroCategoryBase("array", "init", true, false, "") {}

bool CMacroCategoryCmdArray_Init::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(1, kNoLimit);
  if (count == kBadCount) return false;
  // The first argument sets the type for the whole array. Types are not converted, so an integer
  // followed by a floating value is an error.
  const EMacroValueType type = call->vfGetArgType(0);
  if (type != eMacroValueInteger && type != eMacroValueFloating && type != eMacroValueString) {
    return Fail(call, "array.init() system error");
  }
  std::vector<int32_t> integers;
  std::vector<double> floatings;
  std::vector<const char*> texts;
  for (uint32_t i = 0; i < count; ++i) {
    if (call->vfGetArgType(i) != type) return Fail(call, "array.init() argument error. (mixed difference types)");
    if (type == eMacroValueInteger) {
      int32_t value = 0;
      if (!GetAnyInt(call, i, value)) return false;
      integers.push_back(value);
    } else if (type == eMacroValueFloating) {
      double value = 0;
      if (!call->vfGetArgFloat(i, 0.0, 0.0, &value)) return false;
      floatings.push_back(value);
    } else {
      texts.push_back(call->vfGetArgString(i));
    }
  }
  if (type == eMacroValueInteger) return call->vfSetResultIntArray(count, integers.data());
  if (type == eMacroValueFloating) return call->vfSetResultFloatArray(count, floatings.data());
  return call->vfSetResultStringArray(count, texts.data());
}

CMacroCategoryCmdArray_Max::CMacroCategoryCmdArray_Max() : CMacroCategoryBase("array", "max", true, false, "") {}

bool CMacroCategoryCmdArray_Max::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(1, 1) == kBadCount) return false;
  if (call->vfGetArgType(0) != eMacroValueArray) return Fail(call, "array.max() : argument[0] is not array.");
  // The result is the number of elements, not the largest value among them.
  return call->vfSetResultInt(static_cast<int32_t>(call->vfGetArgArraySize(0)));
}
