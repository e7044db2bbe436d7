#pragma once

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "adaptive_mutex.h"

// The system worker threads: work items run here, several at once.
namespace tq::driverhost {

class work_pool {
 public:
  static work_pool& instance();
  explicit work_pool(unsigned threads);
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  void post(std::function<void()> job);

 private:
  void run();
  bool wake_one();

  adaptive_mutex mutex_;
  // Waits on mutex_ itself: a condition_variable_any would add a mutex of
  // its own to every wait and every wake.
  pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
  std::deque<std::function<void()>> jobs_;
  unsigned sleeping_ = 0;  // threads waiting for a job
  unsigned waking_ = 0;    // threads woken that have not looked at the jobs yet
  std::vector<std::thread> threads_;
};

}  // namespace tq::driverhost
