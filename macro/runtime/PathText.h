#pragma once

#include <string>
#include <string_view>

// Path texts of the engine. Texts keep their backslashes; '/' counts as a
// separator wherever a separator is looked for. A separator byte that is the
// second byte of a double-byte character is not a separator.

// The path up to and including its last separator, normalised; ".\" when
// there is none.
std::string GetFolderOfPath(std::string_view path);

// Every pair of backslashes becomes one: a run of n becomes n/2 rounded up.
std::string NormalizeBackslashes(std::string_view path);

// A leading '\' or '/', or a colon as the second character.
bool IsAbsoluteMacroPath(std::string_view path);

// base, then '\' unless base ends in a separator character, then path.
std::string JoinMacroPath(std::string_view base, std::string_view path);
