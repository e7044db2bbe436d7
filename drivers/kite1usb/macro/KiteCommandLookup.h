#pragma once

#include <cstdint>
#include <string>

#include "sextant/CMacroCategoryBase.h"

// Names of the KITE commands in their messages, and the look-up of the
// commands whose recorded values another command reads.
namespace kite_macro {

// "category.property" of a command.
inline std::string CommandName(const CMacroCategoryBase& command)
{
    return std::string(command.GetCategoryName()) + "." + command.GetPropertyName();
}

// The message of a refused argument that the engine's range check let pass.
inline std::string ArgumentOutOfRange(const std::string& commandName, std::uint32_t index)
{
    return commandName + "() argument error. (argument[" + std::to_string(index) + "] is out of range.)";
}

// Another command of the caller's registry, when it is of type T.
template <class T>
const T* FindCommand(const CMacroCategoryBase& caller, const char* category, const char* property)
{
    return dynamic_cast<const T*>(caller.GetMacroCategoryObject(category, property));
}

}  // namespace kite_macro
