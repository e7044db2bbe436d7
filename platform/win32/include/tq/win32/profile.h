#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Private-profile (ini) files with the semantics of Windows (and Wine):
// section and key names are case-insensitive; values are trimmed of
// surrounding blanks and unquoted when enclosed in matching ' or " quotes;
// CR LF and LF are both accepted; lines starting with ';' are comments; keys
// before any section are ignored; for a duplicate key the first wins; a
// missing file or key gives the default. Paths are Windows path texts and go
// through `native_path`. Bad input never crashes: worst case, defaults.
//
// The functions with Windows names keep the Windows contracts (return values,
// truncation, enumeration as double-null-terminated lists).
namespace tq::win32 {

// Copies the value (or the default) into `buffer` and returns the number of
// characters copied, excluding the terminating null. Truncates to size-1 and
// returns size-1; when `section` or `key` is null (enumeration: all section
// names, or all key names of `section`, each null-terminated, the list ended
// by an extra null) a truncated list returns size-2. A null default means "".
// Default values have trailing blanks trimmed.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                                       std::uint32_t size, const char* path);

// Missing key -> default; otherwise leading blanks, optional sign, decimal
// digits or "0x" hex, stopping at the first other character; no digits -> 0.
std::uint32_t GetPrivateProfileIntA(const char* section, const char* key, std::int32_t default_value, const char* path);

// Creates file, section and key as needed; replaces an existing key's value
// in place keeping the rest of the file (comments, order, line ends: the
// file's own style, CR LF for a new file). `key` null deletes the section,
// `value` null deletes the key. Writes atomically (temp file + rename).
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* path);

// A profile file read and parsed once, for callers that look up many keys of
// one file: the same answers as the functions above would give for it.
class ProfileFile {
 public:
  // A missing file, anything that is not a regular file (a folder, a FIFO,
  // a device), a file above `max_settings_file_bytes` (refused from its
  // size, unread) or a read error gives an empty profile, without waiting.
  explicit ProfileFile(const std::string& path);
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  // True when a regular file was read.
  bool readable() const;
  // The value of the first such key in the first such section, if any.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::string string(std::string_view section, std::string_view key, std::string_view default_value) const;
  std::int32_t integer(std::string_view section, std::string_view key, std::int32_t default_value) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

 private:
  struct parsed;
  std::unique_ptr<const parsed> profile_;
};

// C++ conveniences over the same parser.
std::string profile_string(std::string_view section, std::string_view key, std::string_view default_value,
                           const std::string& path);
std::int32_t profile_int(std::string_view section, std::string_view key, std::int32_t default_value,
                         const std::string& path);
std::vector<std::string> profile_sections(const std::string& path);
std::vector<std::string> profile_keys(std::string_view section, const std::string& path);

}  // namespace tq::win32
