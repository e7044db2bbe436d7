/*
 * Coordinates one probe with its cancellers and its capture through three flags under one mutex.
 * Release, cancel and a settled frame wake the waiters, which test their flags again. The frame
 * must be announced before its capture starts: announced later, it could overwrite a settlement
 * that already came, and the wait would run to its timeout.
 */
#include "core/probe_control.h"

namespace devpipe_local {
namespace {

std::chrono::steady_clock::duration real_wait(tq::clock::duration timeout) {
  return tq::clock::to_real(tq::clock::at_least_real(timeout));
}

}  // namespace

bool probe_control::claim() {
  {
    std::lock_guard lock(mutex_);
    if (claimed_) return false;
    claimed_ = true;
    // Drops a cancel meant for the previous probe.
    cancel_ = false;
  }
  // Runs outside the lock, so the hook may itself call cancel().
  if (on_claimed) on_claimed();
  return true;
}

void probe_control::release() {
  {
    std::lock_guard lock(mutex_);
    claimed_ = false;
  }
  changed_.notify_all();
}

bool probe_control::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (!claimed_) return false;
    cancel_ = true;
  }
  changed_.notify_all();
  return true;
}

bool probe_control::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancel_;
}

void probe_control::wait_released(tq::clock::duration patience) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, real_wait(patience), [this] { return !claimed_; });
}

void probe_control::expect_frame() {
  std::lock_guard lock(mutex_);
  waiting_ = true;
}

void probe_control::frame_settled() {
  {
    std::lock_guard lock(mutex_);
    waiting_ = false;
  }
  changed_.notify_all();
}

probe_control::wait_result probe_control::wait_settled(tq::clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, real_wait(timeout), [this] { return !waiting_ || cancel_; })) {
    return wait_result::timed_out;
  }
  // A cancel wins even when the frame has settled too.
  return cancel_ ? wait_result::cancelled : wait_result::settled;
}

}  // namespace devpipe_local
