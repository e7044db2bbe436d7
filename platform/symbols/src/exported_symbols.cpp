/*
 * Loads a whole ELF file into memory and walks its section headers to the dynamic symbol table,
 * whose names come from the string table that section links to. Each structure is read through
 * at(), which throws when it would run past the end of the image. Names are demangled before
 * sorting and filtering, so keep_prefixed compares prefixes with readable C++ names such as
 * tessera::, not with mangled ones.
 */
#include "tq/exported_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace tq::symbols {
namespace {

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
const T& at(const std::vector<char>& image, std::uint64_t offset, const std::string& path) {
  // The first test keeps the subtraction from wrapping. For a 64-byte T in a 100-byte image,
  // offset 36 leaves 64 bytes and passes, while 37 leaves 63 and throws.
  if (offset > image.size() || image.size() - offset < sizeof(T)) {
    throw std::runtime_error("truncated ELF file " + path);
  }
  return *reinterpret_cast<const T*>(image.data() + offset);
}

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc block, so the pointer must release it with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                   &std::free);
  // Plain C names do not demangle and give a non-zero status, so they are kept as they stand.
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

std::vector<std::string> exported_symbols(const std::string& path) {
  const auto image = read_file(path);
  const auto& header = at<Elf64_Ehdr>(image, 0, path);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  }
  std::vector<std::string> names;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto& section = at<Elf64_Shdr>(image, header.e_shoff + std::uint64_t{i} * header.e_shentsize, path);
    // A zero entry size would keep the symbol loop from ever advancing.
    if (section.sh_type != SHT_DYNSYM || section.sh_entsize == 0) continue;
    // For a dynamic symbol table, sh_link is the index of the section that holds its names.
    const auto& strings =
        at<Elf64_Shdr>(image, header.e_shoff + std::uint64_t{section.sh_link} * header.e_shentsize, path);
    for (std::uint64_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += section.sh_entsize) {
      const auto& symbol = at<Elf64_Sym>(image, section.sh_offset + off, path);
      const auto binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are what the library imports from others, and local ones are not visible
      // outside it.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (symbol.st_name >= strings.sh_size) throw std::runtime_error("bad symbol name in " + path);
      const char* name = image.data() + strings.sh_offset + symbol.st_name;
      // The check above leaves at least one byte here. With a 10-byte table and st_name 7 the
      // limit is 3, and strnlen returning 3 would mean no terminator was found.
      const auto limit = strings.sh_size - symbol.st_name;
      if (strnlen(name, limit) == limit) throw std::runtime_error("unterminated symbol name in " + path);
      names.push_back(demangle(name));
    }
  }
  // unique drops only neighbours, so the sort must come first. Different mangled names can
  // demangle to one text, as the variants of a constructor do.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Order is kept, and an empty prefix list keeps nothing.
std::vector<std::string> keep_prefixed(const std::vector<std::string>& symbols,
                                       const std::vector<std::string_view>& prefixes) {
  std::vector<std::string> kept;
  std::copy_if(symbols.begin(), symbols.end(), std::back_inserter(kept), [&](const std::string& s) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return std::string_view(s).starts_with(p); });
  });
  return kept;
}

const std::vector<std::string_view>& project_prefixes() {
  static const std::vector<std::string_view> prefixes = {
      "tq720_", "tq_", "tq::", "tessera::", "ts::", "phasekit_", "oniDriver", "devpipe_", "mdevpipe_"};
  return prefixes;
}

}  // namespace tq::symbols
