#pragma once

#include <condition_variable>
#include <mutex>

#include "tq/clock.h"

// A Windows-style event. Manual reset: stays set until reset(), releasing
// every waiter. Auto reset: each set() releases exactly one waiter (or the
// next one to wait) and the event resets itself. Time-outs run on the
// project clock.
namespace tq::win32 {

class Event {
 public:
  Event(bool manual_reset, bool initially_set);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  void wait();
  // True when the event was signalled within `timeout` (project time);
  // tq::clock::duration::max() (or anything above a century) waits without
  // limit.
  bool wait_for(tq::clock::duration timeout);
  bool is_set() const;

 private:
  const bool manual_reset_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace tq::win32
