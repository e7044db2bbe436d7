/*
 * Steps through text in characters of one or two bytes. IsMidCharacter walks from the start
 * because a second byte may itself look like a lead byte.
 */
#include "lexer/MultiByte.h"

#include <tq/win32/code_page.h>

std::size_t CharacterLength(std::string_view text, std::size_t offset) {
  if (offset + 1 < text.size() && tq::win32::IsLeadByte(static_cast<unsigned char>(text[offset])) && text[offset + 1] != '\0') return 2;
  return 1;
}

bool IsMidCharacter(std::string_view text, std::size_t offset) {
  std::size_t pos = 0;
  while (pos < offset) pos += CharacterLength(text, pos);
  return pos != offset;
}
