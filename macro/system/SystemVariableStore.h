#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The engine's system variables: a map seeded from the process environment
// when the library loads. The environment itself is never written, since
// other threads of the process may read it at any time.
using SystemVariableValue = std::variant<int32_t, double>;

// The variable as integer or floating; nullopt when its text is neither or
// the name is invalid (null, empty or holding "=").
std::optional<SystemVariableValue> ReadSystemVariable(const char* name);
bool WriteSystemVariableText(const char* name, const std::string& text);
bool WriteSystemVariableInt(const char* name, int32_t value);
bool WriteSystemVariableFloat(const char* name, double value);
// Every variable as "NAME=VALUE", for the environment of a started program.
std::vector<std::string> SystemVariableEnvironment();
