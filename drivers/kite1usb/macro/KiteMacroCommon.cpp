/*
 * Wraps the engine's call interface in small helpers for the commands. Reading helpers give false
 * or an empty optional on refusal, so commands can chain them in one condition. Ending helpers set
 * the boolean result, record an error on failure and return the value the command itself returns.
 */
#include "KiteMacroCommon.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kite_macro {

namespace {
constexpr std::uint32_t kCountError = 0xFFFFFFFFu;
}

// An optional keeps a valid count of 0 apart from a refusal, so callers test the optional before
// using the number.
std::optional<std::uint32_t> ArgCount(CMacroPropertyIF& call, std::uint32_t min, std::uint32_t max)
{
    const std::uint32_t count = call.vfCheckArgCount(min, max);
    if (count == kCountError) return std::nullopt;
    return count;
}

bool HasArg(CMacroPropertyIF& call, std::uint32_t index)
{
    return call.vfGetArgType(index) != eMacroValueNone;
}

bool ReadIntArg(CMacroPropertyIF& call, std::uint32_t index, ArgRange range, std::int32_t& value)
{
    return call.vfGetArgInt(index, range.min, range.max, &value);
}

bool ReadIntArgs(CMacroPropertyIF& call, std::initializer_list<ArgRange> ranges, std::int32_t* values)
{
    return ReadPresentIntArgs(call, static_cast<std::uint32_t>(ranges.size()), ranges, values);
}

bool ReadPresentIntArgs(CMacroPropertyIF& call, std::uint32_t count, std::initializer_list<ArgRange> ranges,
                        std::int32_t* values)
{
    std::uint32_t index = 0;
    for (const ArgRange& range : ranges) {
        // Stopping at count leaves later entries of values untouched, so callers preset them with
        // defaults.
        if (index == count) break;
        if (!ReadIntArg(call, index, range, values[index])) return false;
        ++index;
    }
    return true;
}

bool IsAssigned(CMacroPropertyIF& call)
{
    return !call.vfCheckNoAssignedValue(true);
}

std::string ResolvedPath(CMacroPropertyIF& call, const char* path)
{
    const char* resolved = call.vfResolveMacroPath(path);
    // A std::string must not be built from a null pointer.
    return resolved != nullptr ? resolved : "";
}

bool Fail(CMacroPropertyIF& call, const std::string& text)
{
    call.vfAddError(text.c_str());
    return false;
}

bool FailResult(CMacroPropertyIF& call, const std::string& text)
{
    call.vfSetResultBool(false);
    return Fail(call, text);
}

bool SucceedResult(CMacroPropertyIF& call)
{
    call.vfSetResultBool(true);
    return true;
}

bool FinishResult(CMacroPropertyIF& call, bool ok, const char* failText)
{
    return ok ? SucceedResult(call) : FailResult(call, failText);
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, made beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One extra char holds the terminator: a 5-character text needs 6. A negative length, the sign
    // of a formatting error, gives a one-char buffer and so an empty text.
    std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return std::string(text.data());
}

}  // namespace kite_macro
