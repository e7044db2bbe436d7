/*
 * Reads a command's integer arguments through the engine and records the outcome on the same call.
 * ReadIntArgs hands the engine's refusals back as false, and Answer picks Succeed or Fail, so the
 * boolean result on the call and the returned value agree. The last two functions build the names
 * and texts used in messages.
 */
#include "CallSupport.h"

namespace kite_macro {

bool ReadIntArgs(CMacroPropertyIF* call, std::uint32_t required, std::initializer_list<ArgRange> ranges,
                 std::int32_t* values, std::uint32_t* count)
{
    const std::uint32_t given = call->vfCheckArgCount(required, static_cast<std::uint32_t>(ranges.size()));
    if (given == kInvalidArgCount) return false;
    std::uint32_t index = 0;
    for (const ArgRange& range : ranges) {
        // Omitted optional arguments leave their slots in values untouched, so callers preset the
        // defaults.
        if (index == given) break;
        if (!call->vfGetArgInt(index, range.min, range.max, &values[index])) return false;
        ++index;
    }
    if (count != nullptr) *count = given;
    return true;
}

bool Fail(CMacroPropertyIF* call, const std::string& text)
{
    call->vfAddError(text.c_str());
    call->vfSetResultBool(false);
    return false;
}

bool Succeed(CMacroPropertyIF* call)
{
    call->vfSetResultBool(true);
    return true;
}

bool Answer(CMacroPropertyIF* call, bool ok, const char* failureText)
{
    return ok ? Succeed(call) : Fail(call, failureText);
}

std::string CommandName(const CMacroCategoryBase& command)
{
    return std::string(command.GetCategoryName()) + "." + command.GetPropertyName();
}

std::string ArgumentOutOfRange(const std::string& commandName, std::uint32_t index)
{
    return commandName + "() argument error. (argument[" + std::to_string(index) + "] is out of range.)";
}

}  // namespace kite_macro
