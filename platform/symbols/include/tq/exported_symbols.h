#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lists what a shared library exports, for the tests that pin each library's
// public surface: the defined global and weak symbols of its dynamic symbol
// table, demangled, sorted and without duplicates.
namespace tq::symbols {

// Throws std::runtime_error when the file is missing or not a 64-bit ELF.
std::vector<std::string> exported_symbols(const std::string& library_path);

// Keeps the symbols that start with one of the prefixes (C prefixes such as
// "tq720_" or C++ namespaces such as "tessera::").
std::vector<std::string> keep_prefixed(const std::vector<std::string>& symbols,
                                       const std::vector<std::string_view>& prefixes);

// The project's own prefixes and namespaces, for the command-line lister.
const std::vector<std::string_view>& project_prefixes();

}  // namespace tq::symbols
