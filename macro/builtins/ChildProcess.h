#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tq/clock.h"

// A started program, standing in for the shell start and process wait of
// Windows: the file itself is started (no shell, no PATH search) with its
// argument vector, working folder and environment, and always reaped.
class CChildProcess {
 public:
  enum class EEnd { Running, Exited, KilledBySignal, Unknown };

  // `arguments` begins with argv[0]; `environment` holds "NAME=VALUE"
  // entries. Null when the file cannot be started (errno says why).
  static std::unique_ptr<CChildProcess> Start(const std::string& file, const std::vector<std::string>& arguments,
                                              const std::string& workingFolder,
                                              const std::vector<std::string>& environment);

  // A child still running is killed and reaped.
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Waits up to `limit` on the project clock; true once the child has ended.
  bool WaitFor(tq::clock::duration limit);

  // SIGKILL, then reaps the child.
  void Kill();

  EEnd End() const { return end_; }
  // The exit status (0-255) once End() is Exited.
  int ExitCode() const { return exitCode_; }
  pid_t Pid() const { return pid_; }

 private:
  CChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool HasEnded();
  void Reap(int waitFlags);

  pid_t pid_;
  int pidfd_;  // -1 where the kernel offers none: waitpid(WNOHANG) polls instead
  EEnd end_ = EEnd::Running;
  int exitCode_ = 0;
};
