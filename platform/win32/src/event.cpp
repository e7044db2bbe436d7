#include "tq/win32/event.h"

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
  std::unique_lock lock(mutex_);
  if (!tq::clock::wait_for(cv_, lock, timeout, [this] { return set_; })) return false;
  if (!manual_reset_) set_ = false;
  return true;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace tq::win32
