#pragma once

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

#include "tq/clock.h"

namespace tq::win32 {

// A started program, standing in for the shell start and process wait of
// Windows: the file itself is started (no shell, no PATH search) with its
// argument vector, working folder and environment, and always reaped.
class ChildProcess {
 public:
  enum class end_state { running, exited, killed_by_signal, unknown };

  // `arguments` begins with argv[0]; `environment` holds "NAME=VALUE"
  // entries. Null when the file cannot be started (errno says why).
  static std::unique_ptr<ChildProcess> start(const std::string& file, const std::vector<std::string>& arguments,
                                             const std::string& working_folder,
                                             const std::vector<std::string>& environment);

  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to `limit` on the project clock; true once the child has ended.
  bool wait_for(tq::clock::duration limit);

  // SIGKILL, then reaps the child.
  void kill();

  end_state end() const { return end_; }
  // The exit status (0-255) once end() is exited.
  int exit_code() const { return exit_code_; }
  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool has_ended();
  void reap(int wait_flags);

  pid_t pid_;
  int pidfd_;  // -1 where the kernel offers none: waitpid(WNOHANG) polls instead
  end_state end_ = end_state::running;
  int exit_code_ = 0;
};

}  // namespace tq::win32
