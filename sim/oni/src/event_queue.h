#pragma once

// The plug-in's hot-plug queue: the rack's listener hands each event over
// and waits until the event thread has raised it, so a plug or unplug
// returns only once OpenNI2 knows of it. Nothing is then left in flight when
// the host shuts OpenNI2 down (OpenNI2 holds its own lock while it destroys
// the driver, so an event raised at that moment could never finish).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "sim/rack.h"

namespace sim::oni {

class event_queue {
 public:
  // Hands the event over and waits (bounded) until it was raised.
  void deliver(rack_event event) {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    const auto ticket = ++queued_;
    events_.push_back(std::move(event));
    wake_.notify_all();
    wake_.wait_for(lock, std::chrono::seconds(30), [&] { return closed_ || raised_ >= ticket; });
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

  // The event last popped has been raised.
  void done() {
    {
      std::lock_guard lock(mutex_);
      ++raised_;
    }
    wake_.notify_all();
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
  std::uint64_t queued_ = 0;
  std::uint64_t raised_ = 0;
  bool closed_ = false;
};

}  // namespace sim::oni
