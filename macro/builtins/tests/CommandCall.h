/*
 * Lets a test run one built-in command without a macro file. The small value makers build the
 * arguments, Call wraps them in the engine's call object and runs the command, and the return
 * value, result and messages come back together in SCallOutcome. Show turns a result into text, so
 * that expectations can be written as strings.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/CMacroProperty.h"
#include "values/CMacroCommonValue.h"

// One call of a built-in command through the engine's call object, as the
// registry makes it: file "t.mac", line 7.
struct SCallOutcome {
  bool ok = false;
  CMacroCommonValue result;
  std::vector<std::string> messages;  // without the "t.mac(7): error : " prefix
};

inline CMacroCommonValue Int(int32_t value) { return CMacroCommonValue::Integer(value); }
inline CMacroCommonValue Real(double value) { return CMacroCommonValue::Floating(value); }
inline CMacroCommonValue Text(std::string text) { return CMacroCommonValue::String(std::move(text)); }
inline CMacroCommonValue Array(std::vector<CMacroCommonValue> elements) {
  CMacroCommonValue array;
  array.m_type = eMacroValueArray;
  array.m_elements = std::move(elements);
  return array;
}

inline SCallOutcome Call(CMacroCategoryBase& command, std::vector<CMacroCommonValue> arguments,
                         const std::optional<CMacroCommonValue>& assigned = std::nullopt,
                         const std::string& workPath = "") {
  // A null assigned value stands for a plain read. Otherwise the pointer goes into the caller's
  // optional, which outlives this call.
  CMacroProperty call(command.GetCategoryName(), command.GetPropertyName(), "t.mac", ".\\", 7, arguments,
                      assigned ? &*assigned : nullptr, workPath);
  SCallOutcome outcome;
  outcome.ok = command.vfRun(&call);
  outcome.result = call.Result();
  const std::string prefix = "t.mac(7): error : ";
  // "t.mac(7): error : stop here" is kept as "stop here"; a message without the prefix is kept
  // whole.
  for (const std::string& message : call.Errors().Messages())
    outcome.messages.push_back(message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
  return outcome;
}

// A readable form of a value: 5, 2.5, "a", [1,"b"], true, none.
inline std::string Show(const CMacroCommonValue& value) {
  switch (value.m_type) {
    case eMacroValueInteger:
      return std::to_string(value.m_int);
    case eMacroValueFloating: {
      char text[64];
      // %g drops trailing zeros, so a floating 3.0 shows as 3, just like the integer. A test that
      // cares about the type must look at m_type.
      std::snprintf(text, sizeof text, "%g", value.m_float);
      return text;
    }
    case eMacroValueString:
      return "\"" + value.m_text + "\"";
    case eMacroValueBool:
      return value.m_bool ? "true" : "false";
    case eMacroValueArray: {
      std::string text = "[";
      for (std::size_t i = 0; i < value.m_elements.size(); ++i) text += (i ? "," : "") + Show(value.m_elements[i]);
      return text + "]";
    }
    default:
      return "none";
  }
}
