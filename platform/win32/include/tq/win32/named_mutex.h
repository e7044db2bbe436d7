#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tq/clock.h"

// A process-wide named mutex, like a Windows named mutex: every process (and
// every NamedMutex object) using the same name shares it; the owning thread
// may lock recursively (each lock needs its unlock); a holder that dies
// releases it (Windows' abandoned mutex: the next locker gets it).
//
// Implementation: an exclusive flock() on the file
// /dev/shm/tq-mutex.<uid>.<name> (or /tmp when /dev/shm is not writable),
// owner-only and never opened through a link; the name is escaped into one
// file name, after the TQ_IPC_SCOPE namespace when that is set (os_name.h).
// flock locks belong to an open file description, and the kernel drops them
// when the holder's description closes, which includes process death.
// Within one process all NamedMutex objects of a name share one description
// and an owner thread with a recursion count; a thread that ends while
// owning the mutex releases it too. A fork child starts with fresh
// descriptions and owns nothing, so it contends with its parent like any
// other process. The lock files stay (an
// unlinked lock file could be locked by two processes at once).
// Time-outs run on the project clock; tq::clock::duration::max() waits
// without limit. Locking fails (std::system_error) only when the lock file
// cannot be opened or locked at all.
// Meets the Lockable requirements (std::lock_guard, std::unique_lock).
namespace tq::win32 {

namespace detail {
struct NamedMutexState;
}

class NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  // Windows' CreateMutex with its "already exists": `*opened_elsewhere` is
  // set when another process holds the name open this way. The test and the
  // taking of this process's own presence are one atomic step; the kernel
  // drops the presence when the process ends, even on SIGKILL. The presence
  // files are per user, owner-only, and never followed through a link.
  NamedMutex(std::string name, bool* opened_elsewhere);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  void lock();
  bool try_lock();
  bool try_lock_for(tq::clock::duration timeout);
  void unlock();

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  detail::NamedMutexState* shared_;  // per-name state of this process, reference counted
};

// The lock file used for `name` (for tests, which remove theirs).
std::string named_mutex_lock_file(const std::string& name);

}  // namespace tq::win32
