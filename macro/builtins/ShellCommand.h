#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program start of `system.command_exec`: the file folder + "\" + command
// is started directly, each parameter one argument, no shell and no PATH
// search, in `folder`, with the process environment plus `variables`
// ("NAME=VALUE", these win). The wait runs in 1000 ms steps of the project
// clock; when `timeoutSeconds` steps have passed (0: no limit) the program is
// killed. True with the exit status; false with the command's message.
bool RunShellCommand(const std::string& folder, const std::string& command, const std::vector<std::string>& parameters,
                     std::uint32_t timeoutSeconds, const std::vector<std::string>& variables, std::int32_t& exitCode,
                     std::string& message);
