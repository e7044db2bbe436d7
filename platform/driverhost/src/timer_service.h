#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tq/clock.h"

// One thread that fires one-shot timers on the project clock, one routine at
// a time.
namespace tq::driverhost {

class timer_service {
 public:
  using ticket = std::uint64_t;

  static timer_service& instance();
  timer_service();
  timer_service(const timer_service&) = delete;
  timer_service& operator=(const timer_service&) = delete;

  ticket schedule(tq::clock::time_point due, std::function<void()> routine);
  // False when the timer already fired (or is firing).
  bool cancel(ticket id);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<tq::clock::time_point, std::pair<ticket, std::function<void()>>> due_;
  ticket next_ = 1;
  std::thread thread_;
};

}  // namespace tq::driverhost
