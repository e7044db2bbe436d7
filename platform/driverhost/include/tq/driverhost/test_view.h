#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

// What a test sees of one device the host runs, and the fault hooks of its
// pool memory and user-buffer locking.
namespace tq::driverhost {

struct device_view {
  std::size_t open_files = 0;
  std::size_t locked_ranges = 0;
  std::size_t outstanding_reads = 0;
  std::map<std::string, std::size_t> work_items_in_flight;  // by kind
  std::size_t pended_requests = 0;
  std::size_t timers_pending = 0;
  unsigned usb_target_creations = 0;
  unsigned interface_selections = 0;
  std::size_t pipe_resets = 0;
  std::size_t double_completions = 0;  // a driver fault: complete() after completion

  std::size_t work_items(const std::string& kind) const {
    auto found = work_items_in_flight.find(kind);
    return found == work_items_in_flight.end() ? 0 : found->second;
  }
};

struct device_hooks {
  // Pool allocations that succeed before every later one fails; -1 = no failure.
  long pool_allocations_left = -1;
  bool fail_mdl_allocation = false;
  bool fail_mapping = false;
  // Work items wait this long (project time) before their routine runs:
  // every one, or only the next `delayed_work_items` when that is not -1,
  // so that later items overtake them.
  std::chrono::nanoseconds work_item_delay{0};
  long delayed_work_items = -1;
};

}  // namespace tq::driverhost
