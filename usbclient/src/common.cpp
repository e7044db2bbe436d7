/*
 * Runs a thread either as a loop that makes one call per signal() or as a single body. set_break()
 * asks for the end; exit_thread() also waits for it and frees the worker. One mutex guards the
 * wake count and the break flag.
 */
#include "common.h"

#include "tq/clock.h"

namespace devpipe_common {

std::unique_ptr<worker> worker::loop(callbacks calls) {
  std::unique_ptr<worker> w(new worker);
  worker* self = w.get();
  w->thread_ = std::thread([self, calls = std::move(calls)] { self->run_loop(calls); });
  return w;
}

std::unique_ptr<worker> worker::one_shot(std::function<void(worker&)> body) {
  std::unique_ptr<worker> w(new worker);
  worker* self = w.get();
  w->thread_ = std::thread([self, body = std::move(body)] {
    body(*self);
    self->ended_.store(true, std::memory_order_release);
  });
  return w;
}

// Sets no break itself: a looping worker needs set_break() first, or the join waits forever.
worker::~worker() { join(); }

void worker::run_loop(const callbacks& calls) {
  if (calls.start) calls.start();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes are counted, so three signals during one call give three more calls; a break drops
    // those left.
    changed_.wait(lock, [this] { return break_ || wakes_ > 0; });
    if (break_) break;
    --wakes_;
    lock.unlock();
    if (calls.wake) calls.wake();
    lock.lock();
  }
  lock.unlock();
  if (calls.end) calls.end();
  ended_.store(true, std::memory_order_release);
}

void worker::signal() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  changed_.notify_one();
}

void worker::set_break() {
  std::lock_guard lock(mutex_);
  break_ = true;
  changed_.notify_one();
}

bool worker::take_break() {
  std::lock_guard lock(mutex_);
  const bool was_set = break_;
  break_ = false;
  return was_set;
}

void worker::join() {
  if (!thread_.joinable()) return;
  // A record freed by its own thread lets the thread run out on its own.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void exit_thread(std::unique_ptr<worker>& thread, const std::function<void()>& not_ended) {
  if (!thread) return;
  thread->set_break();
  // 30000 polls of 1 ms: not_ended runs after about 30 s, and the join that follows has no limit.
  for (int poll = 0; poll < 30000 && !thread->ended(); ++poll) tq::clock::sleep_for(std::chrono::milliseconds(1));
  if (!thread->ended() && not_ended) not_ended();
  thread->join();
  thread.reset();
}

}  // namespace devpipe_common
