/*
 * Starts a child process with posix_spawn and follows it to its end. `start` prepares the spawn
 * settings and pointer lists, then hands the pid and a pidfd to the new object. `wait_for` polls
 * `has_ended`, which reaps the child once it is gone. Only `reap` records the outcome, and once
 * that is no longer `running`, the pid is neither waited for nor signalled again. Destroying the
 * object kills a child still running.
 */
#include "tq/win32/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tq::win32 {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The pointers borrow the strings' own characters, so `texts` must outlive the list unchanged; the
// closing null marks the end of argv and envp.
std::vector<char*> PointerList(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

class spawn_settings {
 public:
  spawn_settings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~spawn_settings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  spawn_settings(const spawn_settings&) = delete;
  spawn_settings& operator=(const spawn_settings&) = delete;

  // The child starts in `folder` with every signal at its default and none
  // blocked, whatever the host has done to its own signals.
  int Prepare(const std::string& folder) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
    // Without these flags the spawn would ignore the mask and the default set stored above.
    if (error == 0) error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return error;
  }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& file, const std::vector<std::string>& arguments,
                                                     const std::string& working_folder,
                                                     const std::vector<std::string>& environment) {
  spawn_settings settings;
  int error = settings.Prepare(working_folder);
  pid_t pid = -1;
  if (error == 0) {
    std::vector<char*> argv = PointerList(arguments);
    std::vector<char*> envp = PointerList(environment);
    error = posix_spawn(&pid, file.c_str(), settings.Actions(), settings.Attributes(), argv.data(), envp.data());
  }
  // posix_spawn and the setup calls return their error instead of setting errno, so it is copied
  // there for the caller.
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  // On failure this is -1, and `has_ended` asks waitpid instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd));
}

ChildProcess::~ChildProcess() {
  if (end_ == end_state::running) kill();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::reap(int wait_flags) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, wait_flags);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return;  // WNOHANG: still running
  if (got < 0) {
    end_ = end_state::unknown;  // reaped elsewhere (SIGCHLD ignored by the host)
  } else if (WIFEXITED(status)) {
    end_ = end_state::exited;
    exit_code_ = WEXITSTATUS(status);
  } else {
    end_ = end_state::killed_by_signal;
  }
}

bool ChildProcess::has_ended() {
  if (end_ != end_state::running) return true;
  if (pidfd_ >= 0) {
    pollfd ready{pidfd_, POLLIN, 0};
    // A pidfd turns readable when its process ends, so the blocking reap does not hold the caller.
    if (::poll(&ready, 1, 0) > 0) reap(0);
  } else {
    reap(WNOHANG);
  }
  return end_ != end_state::running;
}

bool ChildProcess::wait_for(tq::clock::duration limit) {
  const tq::clock::time_point deadline = tq::clock::now() + limit;
  for (;;) {
    if (has_ended()) return true;
    const tq::clock::time_point now = tq::clock::now();
    if (now >= deadline) return false;
    // The last sleep is cut to the time left: a limit of 12 ms sleeps about 5, 5 and 2 ms, and
    // `has_ended` is asked once more before giving up.
    tq::clock::sleep_for(std::min<tq::clock::duration>(deadline - now, kPollInterval));
  }
}

void ChildProcess::kill() {
  if (end_ != end_state::running) return;
  ::kill(pid_, SIGKILL);
  // Waits for the killed child, so no zombie is left and `end_` has left `running` on return.
  reap(0);
}

}  // namespace tq::win32
