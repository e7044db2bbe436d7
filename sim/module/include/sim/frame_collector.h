/*
 * A listener on the module's generator thread stores each part under a mutex and wakes the test
 * thread waiting for enough of them.
 */
#pragma once

// Collects the parts a module delivers, for tests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "sim/module.h"

namespace sim::testing {

class frame_collector {
 public:
  explicit frame_collector(module& m) : module_(m) {
    id_ = module_.add_frame_listener([this](const frame_part& part) {
      std::lock_guard lock(mutex_);
      parts_.push_back(part);
      arrived_.notify_all();
    });
  }
  // Returns once no listener call is in progress, so none can touch the members destroyed next.
  ~frame_collector() { module_.remove_frame_listener(id_); }
  frame_collector(const frame_collector&) = delete;
  frame_collector& operator=(const frame_collector&) = delete;

  // The first `count` parts, or all that came within a minute.
  std::vector<frame_part> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return parts_.size() >= count; });
    // Copies without consuming: with 5 parts stored, a count of 3 gives the first 3, and gives
    // them again until clear().
    return {parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(std::min(count, parts_.size()))};
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return parts_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    parts_.clear();
  }

 private:
  // Must outlive the collector, whose destructor still calls it.
  module& module_;
  std::uint64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<frame_part> parts_;
};

}  // namespace sim::testing
