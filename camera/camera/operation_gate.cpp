/*
 * Lets threads in one at a time by ticket, while those still in line act on the one inside. On
 * every spin enter() calls the registered end_frame_wait_ if its time has come, and a waking entry
 * also signals woken_, on which wait_in_stand_by() sleeps. The returned hold advances serving_
 * when destroyed, which admits the next ticket.
 */
#include "camera/operation_gate.h"

#include <thread>
#include <utility>

#include "tessera/performance_monitoring.h"

namespace tessera {

operation_gate::hold operation_gate::enter(entry kind) {
  const bool waking = kind == entry::waking;
  if (waking) wake_stand_by();
  // Nothing may throw between drawing a ticket and handing out its hold.
  enter_operation_thread();
  // Only equality with serving_ matters, so the counters may wrap. With serving_ at 5, a drawn 7
  // goes in after two holds have been released.
  const std::uint32_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
  while (serving_.load(std::memory_order_acquire) != ticket) {
    if (waking) wake_stand_by();
    end_frame_wait();
    std::this_thread::yield();
  }
  // Cleared only once the turn has come, so a wake meant for the previous holder does not end this
  // one's stand-by wait at once.
  wake_.store(0, std::memory_order_release);
  return hold(serving_);
}

void operation_gate::wake_stand_by() {
  if (!standing_by()) return;
  // Set and signalled under the mutex: a waiter between its predicate check
  // and its sleep would otherwise miss the signal.
  const std::lock_guard lock(wait_mutex_);
  wake_.store(1, std::memory_order_release);
  woken_.notify_all();
}

operation_gate::frame_wait operation_gate::waiting_for_frame(tq::clock::duration patience,
                                                             std::function<void()> end_wait) {
  register_frame_wait(tq::clock::now() + patience, std::move(end_wait));
  return frame_wait(*this);
}

void operation_gate::register_frame_wait(tq::clock::time_point patience_ends, std::function<void()> end_wait) {
  const std::lock_guard lock(frame_wait_mutex_);
  frame_wait_patience_ends_ = patience_ends;
  end_frame_wait_ = std::move(end_wait);
}

void operation_gate::end_frame_wait() {
  const std::lock_guard lock(frame_wait_mutex_);
  // Runs under frame_wait_mutex_, so a frame_wait being destroyed blocks until the callback has
  // returned, and the callback must not register or unregister a wait itself. Each spin past the
  // deadline calls it again, so it must bear repetition.
  if (end_frame_wait_ && tq::clock::now() >= frame_wait_patience_ends_) end_frame_wait_();
}

bool operation_gate::wait_in_stand_by(tq::clock::duration timeout) {
  std::unique_lock lock(wait_mutex_);
  return tq::clock::wait_for(woken_, lock, timeout, [this] { return wake_.load(std::memory_order_acquire) != 0; });
}

}  // namespace tessera
