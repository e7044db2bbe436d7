/*
 * Holds a process-wide map of named texts, filled from the environment at load and separate from
 * it afterwards. The number writers format their value and end in WriteSystemVariableText, while
 * ReadSystemVariable parses the text back into an integer or a floating value. Readers and writers
 * take the store's lock, which is not recursive, so no function here calls another while holding
 * it.
 */
#include "system/SystemVariableStore.h"

#include <locale.h>
#include <unistd.h>  // environ
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <tq/win32/numbers.h>

#include "builtins/ClassicLocale.h"

namespace {

// Stands for SystemVariableLock: every access goes under it.
struct SStore {
  std::mutex lock;
  std::map<std::string, std::string> variables;

  SStore() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      // The first '=' splits the entry, so "A=b=c" gives A the text "b=c". Entries without a name
      // are skipped, and emplace keeps the first of two equal names.
      if (equals != nullptr && equals != *entry) variables.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), equals + 1);
    }
  }
};

SStore& Store() {
  static SStore store;
  return store;
}

// Seeds the store when the library loads, not at the first macro access.
[[maybe_unused]] const bool kSeeded = (Store(), true);

bool IsValidName(const char* name) { return name != nullptr && *name != '\0' && std::strchr(name, '=') == nullptr; }

}  // namespace

std::optional<SystemVariableValue> ReadSystemVariable(const char* name) {
  // A name no variable can have (as no write accepts it) is not read as an
  // unset variable.
  if (!IsValidName(name)) return std::nullopt;
  // An unset variable with a valid name reads as the integer 0.
  std::string text = "0";
  {
    // The text is copied under the lock, so the parsing below runs without it.
    std::lock_guard guard(Store().lock);
    const auto found = Store().variables.find(name);
    if (found != Store().variables.end()) text = found->second;
  }
  const char* begin = text.c_str();
  char* end = nullptr;
  const int32_t integer = tq::win32::strtol32(begin, &end, 10);
  // A number must use up the whole text: "12" is an integer, "1.5" stops at the point and goes on
  // to the floating parse, and "12abc" ends as nullopt.
  if (end != nullptr && *end == '\0') return SystemVariableValue(integer);
  // strtod_l sets errno only on error, so an old ERANGE has to be cleared first; "1e999" is then
  // refused.
  errno = 0;
  const double floating = strtod_l(begin, &end, ClassicLocale());
  if (end != nullptr && *end == '\0' && errno != ERANGE) return SystemVariableValue(floating);
  return std::nullopt;
}

bool WriteSystemVariableText(const char* name, const std::string& text) {
  if (!IsValidName(name)) return false;
  std::lock_guard guard(Store().lock);
  Store().variables[name] = text;
  return true;
}

bool WriteSystemVariableInt(const char* name, int32_t value) { return WriteSystemVariableText(name, std::to_string(value)); }

bool WriteSystemVariableFloat(const char* name, double value) {
  // The longest finite value needs 317 characters: a sign, 309 digits, the point and six decimals.
  // 2.0 is stored as "2.000000" and so reads back as floating, not integer.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return WriteSystemVariableText(name, std::string(buffer, result.ptr));
}

std::vector<std::string> SystemVariableEnvironment() {
  std::vector<std::string> entries;
  std::lock_guard guard(Store().lock);
  // The map yields the entries sorted by name.
  for (const auto& [name, value] : Store().variables) entries.push_back(name + "=" + value);
  return entries;
}
