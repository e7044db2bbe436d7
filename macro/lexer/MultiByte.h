#pragma once

#include <cstddef>
#include <string_view>

// Walks texts by characters of the process code page: a lead byte and the
// byte after it are one character, every other byte is one.

// Length in bytes of the character starting at offset (1 or 2; 1 at the end).
std::size_t CharacterLength(std::string_view text, std::size_t offset);

// True when offset falls on the second byte of a double-byte character,
// found by walking from the start of the text.
bool IsMidCharacter(std::string_view text, std::size_t offset);
