#include "work_pool.h"

#include <algorithm>

namespace tq::driverhost {

work_pool& work_pool::instance() {
  // Copies of one frame run in parallel; at least two threads however few
  // cores the machine has. Never destroyed: a board leaving while statics
  // are destroyed at exit is still stopped with work items.
  static auto* pool = new work_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

work_pool::work_pool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

// With the lock held. One thread on its way is enough: it passes the wake
// on when it finds more jobs behind its own, so a burst of posts costs the
// poster one wake-up and the woken threads take the rest in turn.
bool work_pool::wake_one() {
  if (waking_ != 0 || sleeping_ == 0) return false;
  ++waking_;
  return true;
}

void work_pool::post(std::function<void()> job) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake = wake_one();
  }
  if (wake) pthread_cond_signal(&wake_);
}

void work_pool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty()) {
      ++sleeping_;
      pthread_cond_wait(&wake_, mutex_.native_handle());
      --sleeping_;
      if (waking_ != 0) --waking_;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool wake = !jobs_.empty() && wake_one();
    lock.unlock();
    if (wake) pthread_cond_signal(&wake_);
    job();
    job = nullptr;  // the job's captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace tq::driverhost
