/*
 * Lets transfers sleep until something changes at a device. Each change moves a generation counter
 * under the mutex and wakes all waiters, which then judge for themselves whether to go on.
 */
#include "sim_port.h"

#include <algorithm>

namespace tq::usb {

void sim_port::notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  wake_.notify_all();
}

void sim_port::unplug() {
  {
    std::lock_guard lock(mutex_);
    present_ = false;
    ++generation_;
  }
  wake_.notify_all();
}

bool sim_port::present() const { return present_.load(std::memory_order_acquire); }

std::uint64_t sim_port::generation() const { return generation_.load(std::memory_order_acquire); }

wake_reason sim_port::wait(std::uint64_t seen, std::optional<tq::clock::time_point> until,
                           const std::atomic<bool>* cancelled) {
  std::unique_lock lock(mutex_);
  while (true) {
    // The order sets the precedence: gone, cancelled, woken, and the deadline last, so a change
    // seen together with an expired deadline counts as woken.
    if (!present_) return wake_reason::gone;
    if (cancelled != nullptr && cancelled->load()) return wake_reason::cancelled;
    if (generation_ != seen) return wake_reason::woken;
    if (!until) {
      wake_.wait(lock);
      continue;
    }
    const auto left = *until - tq::clock::now();
    if (left <= tq::clock::duration::zero()) return wake_reason::deadline;
    // At most an hour of project time per wait: any scale converts it to
    // real time without overflow, and a changed scale is seen again.
    wake_.wait_for(lock, tq::clock::to_real(std::min<tq::clock::duration>(left, std::chrono::hours(1))));
  }
}

wake_reason sim_port::sleep(tq::clock::duration delay, const std::atomic<bool>* cancelled) {
  // The end is fixed once, so notifies in between do not lengthen the sleep. A delay of zero ends
  // at once with deadline, unless the device is gone or the sleep cancelled.
  const auto until = tq::clock::now() + delay;
  while (true) {
    const auto reason = wait(generation(), until, cancelled);
    if (reason != wake_reason::woken) return reason;
  }
}

}  // namespace tq::usb
