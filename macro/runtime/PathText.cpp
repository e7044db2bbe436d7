/*
 * Splits, cleans and joins paths held as bytes in which a character may take more than one. The
 * loops step by CharacterLength, so a later byte of a character is not taken for a separator.
 */
#include "runtime/PathText.h"

#include <tq/win32/path_text.h>

#include "lexer/MultiByte.h"

namespace {

// Offset of the last separator that starts a character, or npos.
std::size_t LastSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t length = CharacterLength(path, pos);
    if (length == 1 && tq::win32::is_separator(path[pos])) last = pos;
    pos += length;
  }
  return last;
}

}  // namespace

std::string GetFolderOfPath(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  if (last == std::string_view::npos) return ".\\";
  return NormalizeBackslashes(path.substr(0, last + 1));
}

std::string NormalizeBackslashes(std::string_view path) {
  std::string text(path);
  // After an erase the step passes the backslash that was kept, so the next pair is judged afresh:
  // four become two, not one.
  for (std::size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') text.erase(i, 1);
  }
  return text;
}

bool IsAbsoluteMacroPath(std::string_view path) { return tq::win32::is_absolute_path(path); }

std::string JoinMacroPath(std::string_view base, std::string_view path) {
  std::string joined(base);
  const std::size_t last = LastSeparator(base);
  // For an empty base, size() - 1 wraps to npos and would equal last, so the case needs its own
  // test.
  if (base.empty() || last != base.size() - 1) joined += '\\';
  joined += path;
  return joined;
}
