#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "sextant/CMacroCategoryBase.h"
#include "sextant/CMacroPropertyIF.h"

// What every KITE command does with its call: reading arguments, and
// answering with a boolean result and, on failure, a message.
namespace kite_macro {

inline constexpr const char* kHwAccessError = "HW Access Error";
inline constexpr const char* kHwAccessErrorDot = "HW Access Error.";
inline constexpr const char* kHwAccessErrorRead = "HW Access Error(Read).";
inline constexpr const char* kHwAccessErrorWrite = "HW Access Error(Write).";
inline constexpr const char* kHwAccessErrorDviSend = "HW Access Error(dvi.send).";

// An integer argument's accepted range; min >= max accepts any value.
struct ArgRange
{
    std::uint32_t min;
    std::uint32_t max;
};
inline constexpr ArgRange kAnyValue{0, 0};
// What vfCheckArgCount answers for a refused count.
inline constexpr std::uint32_t kInvalidArgCount = 0xFFFFFFFFu;

// Reads between `required` and ranges.size() integer arguments into
// `values`; false when the engine refused the count or an argument. The
// count read goes to `count` when asked for.
bool ReadIntArgs(CMacroPropertyIF* call, std::uint32_t required, std::initializer_list<ArgRange> ranges,
                 std::int32_t* values, std::uint32_t* count = nullptr);

// Records `text` on the call and sets the result false; returns false.
bool Fail(CMacroPropertyIF* call, const std::string& text);
// Sets the result true; returns true.
bool Succeed(CMacroPropertyIF* call);
// Succeed when `ok`, else Fail with `failureText`.
bool Answer(CMacroPropertyIF* call, bool ok, const char* failureText);

// "category.property" of a command.
std::string CommandName(const CMacroCategoryBase& command);
// The argument message the KITE commands share for a refused argument.
std::string ArgumentOutOfRange(const std::string& commandName, std::uint32_t index);

// Another command of the caller's registry, when it is of type T.
template <class T>
const T* FindCommand(const CMacroCategoryBase& caller, const char* category, const char* property)
{
    return dynamic_cast<const T*>(caller.GetMacroCategoryObject(category, property));
}

}  // namespace kite_macro
