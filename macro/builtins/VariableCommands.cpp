/*
 * Reads or writes a system variable, tells the type of a value, and switches the namespace used
 * for command lookup. For the variable command, the presence of an assigned value decides between
 * the two directions.
 */
#include <string>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "commands/CMacroCategoryCmdList.h"
#include "system/SystemVariableStore.h"

CMacroCategorySystem_Variable::CMacroCategorySystem_Variable()
    : CMacroCategoryBase("system", "variable", true, true, "") {}

bool CMacroCategorySystem_Variable::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(1, 1) == kBadCount) return false;
  const char* name = call->vfGetArgString(0);
  if (name == nullptr) return false;
  if (*name == '\0') return Fail(call, "Error: variable name is null string");
  const std::string refused = std::string("Can't set variable [") + name + "]";

  // Without an assigned value this is a read, and the result keeps the stored type, integer or
  // floating.
  if (call->vfCheckNoAssignedValue(true)) {
    const std::optional<SystemVariableValue> value = ReadSystemVariable(name);
    if (!value) return Fail(call, std::string("Can't get variable [") + name + "]");
    if (const auto* i = std::get_if<int32_t>(&*value)) return call->vfSetResultInt(*i);
    return call->vfSetResultFloat(std::get<double>(*value));
  }
  // The messages of a getter that did not fit are shown only if both fail.
  int32_t integer = 0;
  // Integer is tried first and floating only when the value doesn't fit. Once it fits as an
  // integer, a refused write is final and isn't tried again as floating.
  if (call->vfGetAssignedInt(1, 0, &integer)) return WriteSystemVariableInt(name, integer) ? true : Fail(call, refused);
  double floating = 0;
  if (call->vfGetAssignedFloat(0, 0, &floating)) {
    return WriteSystemVariableFloat(name, floating) ? true : Fail(call, refused);
  }
  return Fail(call, "Assigned value is invalid.");
}

CMacroCategorySystem_GetVariableType::CMacroCategorySystem_GetVariableType()
    : CMacroCategoryBase("system", "get_variable_type", true, false, "") {}

bool CMacroCategorySystem_GetVariableType::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(1, 1) == kBadCount || !call->vfCheckNoAssignedValue(false)) {
    call->vfSetResultString("");
    return false;
  }
  const EMacroValueType type = call->vfGetArgType(0);
  // A value without a type gives -1; otherwise the enumerator's own number is the result, so
  // renumbering EMacroValueType would change what macros see.
  return call->vfSetResultInt(type == eMacroValueNone ? -1 : static_cast<int32_t>(type));
}

// The registry is held by reference and must outlive this command.
CMacroCategoryUsingNameSpace::CMacroCategoryUsingNameSpace(CMacroCategoryCmdList& registry)
    : CMacroCategoryBase("using", "namespace", false, false, ""), m_registry(registry) {}

bool CMacroCategoryUsingNameSpace::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(0, 1);
  if (count == kBadCount) return false;
  // Stays empty only when no argument is given. An explicit empty text is refused below, so it
  // can't pop a namespace by accident.
  std::string name;
  if (count == 1) {
    const char* text = call->vfGetArgString(0);
    if (text == nullptr) return false;
    if (*text == '\0') return Fail(call, "Error: namespace is null string");
    name = text;
  }
  // Checked before the registry is touched, so a refused call leaves the namespaces as they were.
  if (!call->vfCheckNoAssignedValue(false)) return false;
  // The empty name pops the last pushed namespace; the board's stays.
  return m_registry.UsingNameSpace(name) ? true : Fail(call, "Error: " + name + " is invalid namespace");
}
