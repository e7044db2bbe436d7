/*
 * Starts the benchmark program again with a forced vector form and reads its results back. Both
 * entry points share one routine, which builds the child's arguments and environment, points its
 * standard output at a pipe, reads that pipe to the end, waits for the exit and adds the "name
 * value" lines to the caller's results.
 */
#include "portable_child.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

namespace tessera::bench {

namespace {

// The program again with `flag` first and `force` in its environment.
bool run_child(const std::vector<std::string>& arguments, const char* flag, const char* force,
               per_pixel_results& into) {
  std::vector<std::string> environment;
  // An inherited TQ_FORCE_ variable would stand beside `force` and could ask for another form.
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "TQ_FORCE_", 9) != 0) environment.emplace_back(*variable);
  environment.emplace_back(force);
  std::vector<std::string> child_arguments{"/proc/self/exe", flag};
  // The element skipped is the program's name, so `arguments` must not be empty. The flag lands at
  // index 1, where run_processor_bench looks for it.
  child_arguments.insert(child_arguments.end(), arguments.begin() + 1, arguments.end());
  // The lists point into the strings, which must stay unchanged until the spawn.
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
  };
  auto argv = pointers(child_arguments);
  auto envp = pointers(environment);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds this end open, the read below would never see the end of the output.
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  close(pipe_ends[0]);
  if (spawned != 0) {
    std::fprintf(stderr, "%s run not started: %s\n", flag, std::strerror(spawned));
    return false;
  }
  int status = 0;
  // Waiting comes after reading, since a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  std::istringstream lines(output);
  std::string name;
  double value = 0.0;
  while (lines >> name >> value) into.add(name, value, true);
  // On a false return, lines already read stay in `into`.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool run_portable_child(const std::vector<std::string>& arguments, per_pixel_results& into) {
  return run_child(arguments, portable_child_flag, "TQ_FORCE_PORTABLE=1", into);
}

bool run_sse_child(const std::vector<std::string>& arguments, per_pixel_results& into) {
  return run_child(arguments, sse_child_flag, "TQ_FORCE_SSE=1", into);
}

}  // namespace tessera::bench
