#include "tq/win32/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

// One line-level parser serves reading and writing: the file becomes a list
// of lines, each classified once (section header, key line, other), with the
// offsets of its name and value in the original text, so that the writer can
// change one value and keep every other byte.
namespace tq::win32 {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A value enclosed in matching single or double quotes loses them.
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

enum class Kind { other, section, key };

struct Line {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n" or "" (last line without a line end)
  Kind kind = Kind::other;
  std::string_view name() const { return std::string_view(text).substr(name_begin, name_end - name_begin); }
  std::string_view raw_value() const { return std::string_view(text).substr(value_begin, value_end - value_begin); }
  std::size_t name_begin = 0, name_end = 0;    // section or key name
  std::size_t value_begin = 0, value_end = 0;  // key value, trimmed
};

struct Profile {
  bool exists = false;
  bool unreadable = false;  // there is something, but it cannot be read as a file
  std::string bom;  // a UTF-8 byte order mark, kept on writing
  std::vector<Line> lines;
  bool crlf = true;  // line end style of the file (its first line end)
};

void classify(Line& line) {
  const std::string_view t = line.text;
  std::size_t b = 0;
  while (b < t.size() && is_blank(t[b])) ++b;
  std::size_t e = t.size();
  while (e > b && is_blank(t[e - 1])) --e;
  if (b == e || t[b] == ';') return;
  if (t[b] == '[') {
    const std::size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > b) {
      std::size_t nb = b + 1, ne = close;
      while (nb < ne && is_blank(t[nb])) ++nb;
      while (ne > nb && is_blank(t[ne - 1])) --ne;
      line.kind = Kind::section;
      line.name_begin = nb;
      line.name_end = ne;
      return;
    }
  }
  const std::size_t eq = t.find('=', b);
  if (eq == std::string_view::npos || eq >= e) return;  // a line without '=' names nothing
  std::size_t ne = eq;
  while (ne > b && is_blank(t[ne - 1])) --ne;
  if (ne == b) return;  // empty key name
  std::size_t vb = eq + 1;
  while (vb < e && is_blank(t[vb])) ++vb;
  line.kind = Kind::key;
  line.name_begin = b;
  line.name_end = ne;
  line.value_begin = vb;
  line.value_end = e;
}

Profile parse(std::string_view bytes) {
  Profile p;
  p.exists = true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    p.bom = bytes.substr(0, 3);
    bytes.remove_prefix(3);
  }
  const std::size_t first_lf = bytes.find('\n');
  p.crlf = first_lf == std::string_view::npos || (first_lf > 0 && bytes[first_lf - 1] == '\r');
  while (!bytes.empty()) {
    Line line;
    const std::size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    if (lf == std::string_view::npos) {
      bytes = {};
    } else {
      bytes.remove_prefix(lf + 1);
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.end = "\r\n";
      } else {
        line.end = "\n";
      }
    }
    line.text = text;
    classify(line);
    p.lines.push_back(std::move(line));
  }
  return p;
}

// Reads the whole file; a missing file gives an empty profile, a folder, a
// FIFO, a file above the bound of settings, any read error or memory that
// runs out an empty profile marked unreadable.
Profile load(const char* path) {
  Profile broken;
  broken.unreadable = true;
  if (path == nullptr) return broken;
  try {
    std::string bytes;
    switch (read_regular_file(path, bytes, max_settings_file_bytes)) {
      case file_read::ok:
        return parse(bytes);
      case file_read::missing:
        return Profile{};
      case file_read::refused:
      case file_read::too_large:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  return broken;
}

// Index of the first section header named `section`, or lines.size().
std::size_t find_section(const Profile& p, std::string_view section) {
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    if (p.lines[i].kind == Kind::section && same_name(p.lines[i].name(), section)) return i;
  }
  return p.lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t section_end(const Profile& p, std::size_t header) {
  std::size_t i = header + 1;
  while (i < p.lines.size() && p.lines[i].kind != Kind::section) ++i;
  return i;
}

const Line* find_key(const Profile& p, std::string_view section, std::string_view key) {
  const std::size_t header = find_section(p, section);
  if (header == p.lines.size()) return nullptr;
  const std::size_t end = section_end(p, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (p.lines[i].kind == Kind::key && same_name(p.lines[i].name(), key)) return &p.lines[i];
  }
  return nullptr;
}

std::optional<std::string> lookup(const Profile& p, std::string_view section, std::string_view key) {
  const Line* line = find_key(p, trim(section), trim(key));
  if (line == nullptr) return std::nullopt;
  return std::string(unquote(line->raw_value()));
}

// Names in file order, each once (case-insensitively; the first spelling).
void add_unique(std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names) {
    if (same_name(n, name)) return;
  }
  names.emplace_back(name);
}

std::vector<std::string> section_names(const Profile& p) {
  std::vector<std::string> names;
  for (const auto& line : p.lines) {
    if (line.kind == Kind::section && !line.name().empty()) add_unique(names, line.name());
  }
  return names;
}

std::vector<std::string> key_names(const Profile& p, std::string_view section) {
  std::vector<std::string> names;
  const std::size_t header = find_section(p, trim(section));
  if (header == p.lines.size()) return names;
  const std::size_t end = section_end(p, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (p.lines[i].kind == Kind::key) add_unique(names, p.lines[i].name());
  }
  return names;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Copies `text` like lstrcpyn: at most size-1 characters and a null.
std::uint32_t copy_string(std::string_view text, char* buffer, std::uint32_t size) {
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

// The double-null-terminated list of Windows: a truncated list keeps the
// part of the last name that fits, is ended by two nulls and returns size-2.
std::uint32_t copy_list(const std::vector<std::string>& names, char* buffer, std::uint32_t size) {
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t free = size - 1;  // one reserved for the list's final null
  char* out = buffer;
  for (const auto& name : names) {
    const std::size_t needed = name.size() + 1;
    if (needed >= free) {
      if (free > 0) {
        std::memcpy(out, name.data(), free - 1);
        out += free - 1;
        *out++ = '\0';
      }
      *out = '\0';
      return size - 2;
    }
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '\0';
    free -= needed;
  }
  *out = '\0';
  return static_cast<std::uint32_t>(out - buffer);
}

std::string serialize(const Profile& p) {
  std::string out = p.bom;
  for (const auto& line : p.lines) {
    out += line.text;
    out += line.end;
  }
  return out;
}

bool save(const std::string& native, const std::string& bytes) {
  return replace_file(native, bytes) == file_save::saved;
}

Line make_line(std::string text, const Profile& p) {
  Line line;
  line.text = std::move(text);
  line.end = p.crlf ? "\r\n" : "\n";
  classify(line);
  return line;
}

// The last line (before `end`) that is not blank, plus one: new keys go
// there, before the blank lines that separate sections.
std::size_t insertion_point(const Profile& p, std::size_t header, std::size_t end) {
  std::size_t at = end;
  while (at > header + 1 && trim(p.lines[at - 1].text).empty()) --at;
  return at;
}

void ensure_final_line_end(Profile& p) {
  if (!p.lines.empty() && p.lines.back().end.empty()) p.lines.back().end = p.crlf ? "\r\n" : "\n";
}

// GetPrivateProfileInt's reading of a value: Windows reads it through a
// 30-character buffer; an empty or missing value gives the default.
std::uint32_t int_from_value(const std::optional<std::string>& value, std::int32_t default_value) {
  const std::string text = value.value_or("").substr(0, 29);
  if (text.empty()) return static_cast<std::uint32_t>(default_value);
  const char* s = text.c_str();
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  unsigned base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  std::uint32_t number = 0;
  for (;; ++s) {
    unsigned digit;
    if (*s >= '0' && *s <= '9') {
      digit = static_cast<unsigned>(*s - '0');
    } else if (base == 16 && lower(*s) >= 'a' && lower(*s) <= 'f') {
      digit = static_cast<unsigned>(lower(*s) - 'a' + 10);
    } else {
      break;
    }
    number = number * base + digit;  // 32-bit, wrapping like RtlCharToInteger
  }
  return negative ? 0u - number : number;
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                                       char* buffer, std::uint32_t size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  const Profile p = load(path);
  if (section == nullptr) return copy_list(section_names(p), buffer, size);
  const std::string_view fallback = trim_right(default_value != nullptr ? default_value : "");
  if (key == nullptr) {
    const auto keys = key_names(p, section);
    if (!keys.empty()) return copy_list(keys, buffer, size);
    if (size >= 2) buffer[1] = '\0';
    return copy_string(fallback, buffer, size);
  }
  if (*key == '\0') {
    buffer[0] = '\0';
    return 0;
  }
  const auto value = lookup(p, section, key);
  const std::string_view text = value ? std::string_view(*value) : fallback;
  if (text.size() > size - 1) {
    copy_string(text, buffer, size);
    return size - 1;
  }
  return copy_string(text, buffer, size);
}

std::uint32_t GetPrivateProfileIntA(const char* section, const char* key, std::int32_t default_value,
                                    const char* path) {
  if (section == nullptr || key == nullptr || *key == '\0') return static_cast<std::uint32_t>(default_value);
  return int_from_value(lookup(load(path), section, key), default_value);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* path) {
  if (section == nullptr || path == nullptr) return false;
  const std::string native = native_path(path);
  Profile p = load(path);
  if (p.unreadable) return false;  // never replace what could not be read
  // A line end inside a name or value would start a new line: it ends there.
  const auto first_line = [](std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); };
  const std::string_view sec = trim(first_line(section));
  if (key == nullptr) {
    // Delete every section of this name with all its lines.
    bool changed = false;
    for (std::size_t i = find_section(p, sec); i < p.lines.size(); i = find_section(p, sec)) {
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(i),
                    p.lines.begin() + static_cast<std::ptrdiff_t>(section_end(p, i)));
      changed = true;
    }
    return !changed || save(native, serialize(p));
  }
  const std::string_view k = trim(first_line(key));
  if (k.empty()) return false;
  std::size_t header = find_section(p, sec);
  if (value == nullptr) {
    if (header == p.lines.size()) return true;
    bool changed = false;
    for (std::size_t i = section_end(p, header); i > header + 1; --i) {
      if (p.lines[i - 1].kind == Kind::key && same_name(p.lines[i - 1].name(), k)) {
        p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
        changed = true;
      }
    }
    return !changed || save(native, serialize(p));
  }
  const std::string_view v = first_line(value);
  if (header == p.lines.size()) {
    ensure_final_line_end(p);
    if (!p.lines.empty() && !trim(p.lines.back().text).empty()) p.lines.push_back(make_line("", p));
    p.lines.push_back(make_line("[" + std::string(sec) + "]", p));
    p.lines.push_back(make_line(std::string(k) + "=" + std::string(v), p));
    return save(native, serialize(p));
  }
  const std::size_t end = section_end(p, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    Line& line = p.lines[i];
    if (line.kind == Kind::key && same_name(line.name(), k)) {
      // Keep everything before the value (the key's spelling and blanks).
      std::string text = line.text.substr(0, line.value_begin);
      text += v;
      line.text = std::move(text);
      classify(line);
      return save(native, serialize(p));
    }
  }
  const std::size_t at = insertion_point(p, header, end);
  if (at == p.lines.size()) ensure_final_line_end(p);
  p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(at), make_line(std::string(k) + "=" + std::string(v), p));
  return save(native, serialize(p));
}

struct ProfileFile::parsed {
  Profile profile;
};

ProfileFile::ProfileFile(const std::string& path) : profile_(std::make_unique<parsed>(parsed{load(path.c_str())})) {}
ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

bool ProfileFile::readable() const { return profile_->profile.exists && !profile_->profile.unreadable; }

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  return lookup(profile_->profile, section, key);
}

std::string ProfileFile::string(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const auto found = value(section, key);
  return found ? *found : std::string(trim_right(default_value));
}

std::int32_t ProfileFile::integer(std::string_view section, std::string_view key,
                                  std::int32_t default_value) const {
  if (key.empty()) return default_value;
  return static_cast<std::int32_t>(int_from_value(value(section, key), default_value));
}

std::vector<std::string> ProfileFile::sections() const { return section_names(profile_->profile); }

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  return key_names(profile_->profile, section);
}

std::string profile_string(std::string_view section, std::string_view key, std::string_view default_value,
                           const std::string& path) {
  return ProfileFile(path).string(section, key, default_value);
}

std::int32_t profile_int(std::string_view section, std::string_view key, std::int32_t default_value,
                         const std::string& path) {
  return ProfileFile(path).integer(section, key, default_value);
}

std::vector<std::string> profile_sections(const std::string& path) { return ProfileFile(path).sections(); }

std::vector<std::string> profile_keys(std::string_view section, const std::string& path) {
  return ProfileFile(path).keys(section);
}

}  // namespace tq::win32
