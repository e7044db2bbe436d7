#pragma once

#include <mutex>
#include <utility>

// A request that a cancel may overtake. Cancelling a pending request only
// reaches a request the driver already holds: one on its way there (the
// sender past its last look at the break flag) would miss the cancel and
// wait for a frame that may never come. So requests pass the gate to be
// sent, and a cancel marks the gate and cancels what is pending under the
// same lock: a request sent before is already held by the driver and is
// cancelled; one that comes after is not sent at all.
namespace devpipe_local {

class submission_gate {
 public:
  // Runs `send` unless a cancel is marked; true when it ran.
  template <typename Send>
  bool send(Send&& send) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    std::forward<Send>(send)();
    return true;
  }

  // Marks the cancel, then runs `cancel_pending` for what was sent before.
  template <typename CancelPending>
  void cancel(CancelPending&& cancel_pending) {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    std::forward<CancelPending>(cancel_pending)();
  }

  // Opens the gate again for the next capture.
  void reopen() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
  }

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
};

}  // namespace devpipe_local
