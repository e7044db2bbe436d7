/*
 * Starts a program with posix_spawn and follows it until waitpid has collected its end. Start
 * builds the child object, WaitFor polls through HasEnded, and both HasEnded and Kill finish in
 * Reap, where end_ leaves Running. Once it has left, pid_ is neither signalled nor waited for
 * again, since the system may give the number to another process.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The longest sleep between two checks in WaitFor, so an end is noticed about 5 ms late.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The pointers lead into `texts`, which must outlive the list unchanged; the closing null is how
// posix_spawn finds the end.
std::vector<char*> PointerList(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

class CSpawnSettings {
 public:
  CSpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~CSpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  CSpawnSettings(const CSpawnSettings&) = delete;
  CSpawnSettings& operator=(const CSpawnSettings&) = delete;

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
    // Without these two flags posix_spawn ignores the mask and the default set stored above.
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

std::unique_ptr<CChildProcess> CChildProcess::Start(const std::string& file, const std::vector<std::string>& arguments,
                                                     const std::string& workingFolder,
                                                     const std::vector<std::string>& environment) {
  CSpawnSettings settings;
  int error = settings.Prepare(workingFolder);
  pid_t pid = -1;
  if (error == 0) {
    std::vector<char*> argv = PointerList(arguments);
    std::vector<char*> envp = PointerList(environment);
    error = posix_spawn(&pid, file.c_str(), settings.Actions(), settings.Attributes(), argv.data(), envp.data());
  }
  if (error != 0) {
    // Prepare and posix_spawn return their error number, while callers of Start look for it in
    // errno.
    errno = error;
    return nullptr;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return std::unique_ptr<CChildProcess>(new CChildProcess(pid, pidfd));
}

CChildProcess::~CChildProcess() {
  if (end_ == EEnd::Running) Kill();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void CChildProcess::Reap(int waitFlags) {
  int status = 0;
  pid_t got;
  // A signal handled by the host can interrupt the wait, which says nothing about the child.
  do {
    got = ::waitpid(pid_, &status, waitFlags);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return;  // WNOHANG: still running
  if (got < 0) {
    end_ = EEnd::Unknown;  // reaped elsewhere (SIGCHLD ignored by the host)
  } else if (WIFEXITED(status)) {
    end_ = EEnd::Exited;
    exitCode_ = WEXITSTATUS(status);
  } else {
    end_ = EEnd::KilledBySignal;
  }
}

bool CChildProcess::HasEnded() {
  if (end_ != EEnd::Running) return true;
  if (pidfd_ >= 0) {
    // A pidfd turns readable when the process ends, so the blocking Reap(0) then returns at once.
    pollfd ready{pidfd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) Reap(0);
  } else {
    Reap(WNOHANG);
  }
  return end_ != EEnd::Running;
}

bool CChildProcess::WaitFor(tq::clock::duration limit) {
  const tq::clock::time_point deadline = tq::clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so a zero limit still checks once and an end during the last
    // sleep counts. With a limit of 12 ms the sleeps are about 5, 5 and 2 ms.
    if (HasEnded()) return true;
    const tq::clock::time_point now = tq::clock::now();
    if (now >= deadline) return false;
    tq::clock::sleep_for(std::min<tq::clock::duration>(deadline - now, kPollInterval));
  }
}

void CChildProcess::Kill() {
  if (end_ != EEnd::Running) return;
  ::kill(pid_, SIGKILL);
  // Blocks until the killed child is collected, so that no zombie stays behind.
  Reap(0);
}
