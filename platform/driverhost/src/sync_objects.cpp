/*
 * Implements the framework's wait flag and spin lock on process mutexes, each behind a private
 * state object. A set flag stays set and lets every waiter through until clear is called.
 */
#include <condition_variable>
#include <mutex>

#include "adaptive_mutex.h"
#include "tq/driverhost/framework.h"

namespace tq::driverhost {

struct wait_flag::state {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

wait_flag::wait_flag() : state_(std::make_unique<state>()) {}
wait_flag::~wait_flag() = default;

void wait_flag::set() {
  {
    std::lock_guard lock(state_->mutex);
    state_->set = true;
  }
  state_->changed.notify_all();
}

void wait_flag::clear() {
  std::lock_guard lock(state_->mutex);
  state_->set = false;
}

void wait_flag::wait() {
  std::unique_lock lock(state_->mutex);
  // Checks the flag before sleeping, so a set that came earlier is not missed and a spurious
  // wake-up does not end the wait.
  state_->changed.wait(lock, [this] { return state_->set; });
}

adaptive_mutex::adaptive_mutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The adaptive type spins briefly before it sleeps, which suits very short holds.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

adaptive_mutex::~adaptive_mutex() { pthread_mutex_destroy(&mutex_); }

// Held for a few list operations at a time, as a kernel spin lock is.
struct spin_lock::state {
  adaptive_mutex mutex;
};

spin_lock::spin_lock() : state_(std::make_unique<state>()) {}
spin_lock::~spin_lock() = default;
void spin_lock::acquire() { state_->mutex.lock(); }
void spin_lock::release() { state_->mutex.unlock(); }

}  // namespace tq::driverhost
