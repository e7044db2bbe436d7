#pragma once

#include <string>
#include <string_view>

// Windows path texts (design.md section 4). Both '\' and '/' are separators;
// texts keep their backslashes. `native_path` is the only place a path text
// becomes an operating-system path.
namespace tq::win32 {

bool is_separator(char c);

// A leading '\' or '/', or a colon as the second character ("C:x").
bool is_absolute_path(std::string_view path);

// Everything up to and including the last separator ("a\\b/c.mac" ->
// "a\\b/"); "" when there is none.
std::string folder_of(std::string_view path);

// folder + name, inserting '\' only when folder is non-empty and does not end
// in a separator.
std::string join_path(std::string_view folder, std::string_view name);

// '\' -> '/', nothing else changed.
std::string native_path(std::string_view path);

// The operating-system path as a message shows it, for a user to paste:
// native separators, without doubled ones or "." parts ("a\\b/./c" ->
// "a/b/c"); ".." parts stay, since a link before them decides where they go.
std::string shown_path(std::string_view path);

}  // namespace tq::win32
