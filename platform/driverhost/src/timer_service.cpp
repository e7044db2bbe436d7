#include "timer_service.h"

#include <algorithm>

namespace tq::driverhost {

timer_service& timer_service::instance() {
  // Never destroyed: a board leaving while statics are destroyed at exit may
  // still stop its timers.
  static auto* service = new timer_service;
  return *service;
}

timer_service::timer_service() : thread_([this] { run(); }) {}

timer_service::ticket timer_service::schedule(tq::clock::time_point due, std::function<void()> routine) {
  ticket id;
  {
    std::lock_guard lock(mutex_);
    id = next_++;
    due_.emplace(due, std::make_pair(id, std::move(routine)));
  }
  changed_.notify_all();
  return id;
}

bool timer_service::cancel(ticket id) {
  std::lock_guard lock(mutex_);
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.first == id) {
      due_.erase(it);
      return true;
    }
  }
  return false;
}

void timer_service::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (due_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto left = due_.begin()->first - tq::clock::now();
    if (left > tq::clock::duration::zero()) {
      // At most an hour of project time per wait, so a changed scale is seen.
      changed_.wait_for(lock, tq::clock::to_real(std::min<tq::clock::duration>(left, std::chrono::hours(1))));
      continue;
    }
    {
      // The routine and what it holds go before the lock is taken again.
      auto routine = std::move(due_.begin()->second.second);
      due_.erase(due_.begin());
      lock.unlock();
      routine();
    }
    lock.lock();
  }
}

}  // namespace tq::driverhost
