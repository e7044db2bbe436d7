#pragma once

// The plug-in's hot-plug queue: the rack's listener pushes, the event thread
// pops, so events are raised in order and never under a rack lock.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "sim/rack.h"

namespace sim::oni {

class event_queue {
 public:
  void push(rack_event event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    wake_.notify_one();
  }

  // Waits for the next event; nothing once `close` was called.
  std::optional<rack_event> pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !events_.empty(); });
    if (closed_) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      events_.clear();
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<rack_event> events_;
  bool closed_ = false;
};

}  // namespace sim::oni
