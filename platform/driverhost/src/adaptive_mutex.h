#pragma once

#include <pthread.h>

namespace tq::driverhost {

// A mutex whose contender spins a little before it sleeps. The host's locks
// are held for a few operations at a time; on a busy machine a futex sleep
// and the wake that ends it cost far more than the wait they replace.
class adaptive_mutex {
 public:
  adaptive_mutex();
  ~adaptive_mutex();
  adaptive_mutex(const adaptive_mutex&) = delete;
  adaptive_mutex& operator=(const adaptive_mutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  // For a pthread condition variable waiting on this mutex directly.
  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace tq::driverhost
