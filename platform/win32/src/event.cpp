#include "tq/win32/event.h"

#include <algorithm>

namespace tq::win32 {

Event::Event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  if (manual_reset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

void Event::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
  if (!manual_reset_) set_ = false;
}

bool Event::wait_for(tq::clock::duration timeout) {
  if (timeout > std::chrono::hours(24 * 365 * 100)) {
    wait();
    return true;
  }
  const auto deadline = tq::clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (!set_) {
    const auto left = deadline - tq::clock::now();
    if (left <= tq::clock::duration::zero()) return false;
    // Waits of at most an hour of project time: any scale converts them to
    // real time without overflow, and a changed scale is seen again.
    cv_.wait_for(lock, tq::clock::to_real(std::min<tq::clock::duration>(left, std::chrono::hours(1))));
  }
  if (!manual_reset_) set_ = false;
  return true;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace tq::win32
