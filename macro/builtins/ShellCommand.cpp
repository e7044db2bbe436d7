/*
 * Runs one program as a child process and waits for it. The paths are made absolute, the file is
 * looked up and directories are turned away before anything is started; then the child is polled
 * until it ends or its time is up. A false return always comes with a message and leaves
 * `exitCode` as the caller set it.
 */
#include "ShellCommand.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "tq/win32/child_process.h"
#include "tq/win32/path_text.h"

namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(1000);

// An entry without '=' is its own name: find gives npos, and substr then takes the whole text.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The process environment with `variables` laid over it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    // Names are compared with case. An inherited entry is dropped here so that the child doesn't
    // get the same name twice.
    for (const std::string& variable : variables) replaced = replaced || NameOf(variable) == NameOf(text);
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

}  // namespace

bool RunShellCommand(const std::string& folder, const std::string& command, const std::vector<std::string>& parameters,
                     std::uint32_t timeoutSeconds, const std::vector<std::string>& variables, std::int32_t& exitCode,
                     std::string& message) {
  const std::string pathText = folder + "\\" + command;
  // Made absolute once, here: the program is started from its folder, where
  // a relative path would be taken against that folder a second time.
  std::error_code error;
  const std::string directory = std::filesystem::absolute(tq::win32::native_path(folder), error).string();
  const std::string file = std::filesystem::absolute(tq::win32::native_path(pathText), error).string();
  if (error) {
    message = "system.command_exec() : failed to run command.";
    return false;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    message = "system.command_exec() : Command(" + pathText + ") is not find.";
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    message = "system.command_exec() : Command is directory.";
    return false;
  }

  // The program's path goes in as argument zero, so the parameters start at index one.
  std::vector<std::string> arguments{file};
  arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  std::unique_ptr<tq::win32::ChildProcess> child =
      tq::win32::ChildProcess::start(file, arguments, directory, ChildEnvironment(variables));
  if (!child) {
    message = "system.command_exec() : failed to run command.";
    return false;
  }

  // With a limit of 3, the third wait that ends without the child having finished raises `steps`
  // to 3 and kills it. With 0 the count is never touched and the loop lasts as long as the child.
  for (std::uint32_t steps = 0; !child->wait_for(kWaitStep);) {
    if (timeoutSeconds != 0 && ++steps >= timeoutSeconds) {
      child->kill();
      message = "system.command_exec() : command timeout.";
      return false;
    }
  }
  if (child->end() != tq::win32::ChildProcess::end_state::exited) {
    message = "system.command_exec() : can't get exitcode.";
    return false;
  }
  exitCode = child->exit_code();
  return true;
}
