/*
 * Runs a program for a macro, and lets a macro fail with a text of its own. The first command
 * gathers a timeout, a folder, a command and optional parameters, hands them to RunShellCommand
 * and gives the exit code as its result. The second does no work: its argument becomes the error
 * message and it returns false even when called correctly.
 */
#include <vector>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "ShellCommand.h"
#include "system/SystemVariableStore.h"

CMacroCategorySystem_CommandExec::CMacroCategorySystem_CommandExec()
    : CMacroCategoryBase("system", "command_exec", true, false, "") {}

bool CMacroCategorySystem_CommandExec::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(3, kNoLimit);
  int32_t timeout = 0;
  if (count == kBadCount || !GetAnyInt(call, 0, timeout)) return false;
  const char* folderArgument = call->vfGetArgString(1);
  if (folderArgument == nullptr) return false;
  const std::string folder = call->vfResolveMacroPath(folderArgument);
  const char* command = call->vfGetArgString(2);
  if (command == nullptr) return false;
  if (*command == '\0') return Fail(call, "system.command_exec() : Command is null string");
  std::vector<std::string> parameters;
  for (uint32_t i = 3; i < count; ++i) {
    // Parameters of other types are dropped without an error, so later strings move up.
    if (call->vfGetArgType(i) == eMacroValueString) parameters.emplace_back(call->vfGetArgString(i));
  }
  if (!call->vfCheckNoAssignedValue(false)) return false;

  int32_t exitCode = 0;
  std::string message;
  // The cast keeps the bits, so a timeout of -1 arrives as 4294967295.
  if (!RunShellCommand(folder, command, parameters, static_cast<uint32_t>(timeout), SystemVariableEnvironment(),
                       exitCode, message)) {
    return Fail(call, message);
  }
  return call->vfSetResultInt(exitCode);
}

CMacroCategorySystem_Abort::CMacroCategorySystem_Abort() : CMacroCategoryBase("system", "abort", false, false, "") {}

bool CMacroCategorySystem_Abort::vfRun(CMacroPropertyIF* call) {
  const char* text = call->vfCheckArgCount(1, 1) == kBadCount ? nullptr : call->vfGetArgString(0);
  if (text == nullptr) {
    call->vfSetResultString("");
    return false;
  }
  return Fail(call, text);
}
