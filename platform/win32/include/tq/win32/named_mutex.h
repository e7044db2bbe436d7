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
// Implementation: an exclusive open-file-description lock (fcntl F_OFD_SETLK)
// on the file /dev/shm/tq_mutex.<sanitised name> (or /tmp when /dev/shm is
// missing). The kernel drops the lock when the holder's file description
// closes, which includes process death. Within one process, threads are
// serialised by a per-name in-process lock before they take the file lock,
// so one description per name and process suffices.
// Meets the Lockable requirements (std::lock_guard, std::unique_lock).
namespace tq::win32 {

namespace detail {
struct NamedMutexState;
}

class NamedMutex {
 public:
  explicit NamedMutex(std::string name);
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

}  // namespace tq::win32
