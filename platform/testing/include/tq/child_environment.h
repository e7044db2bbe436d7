#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tq::testing {

// The environment for a child a test starts with an environment of its own:
// `variables` and the test's TQ_IPC_SCOPE, so the child meets the test's
// named mutexes and shared memory rather than a machine-wide set.
inline std::vector<std::string> child_environment(std::vector<std::string> variables) {
  if (const char* scope = std::getenv("TQ_IPC_SCOPE")) variables.push_back(std::string("TQ_IPC_SCOPE=") + scope);
  return variables;
}

}  // namespace tq::testing
