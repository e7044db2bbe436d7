#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// Run-time support of the library: the raised Win32 code and the worker
// threads with their break flag and counted wakes.
namespace devpipe_common {

// A failure inside an operation: the bare Win32 code, caught, logged and
// returned by the operation.
struct win32_error {
  std::uint32_t code;
  std::string reason;  // said to the loader when the load is refused; may be empty
};

[[noreturn]] inline void raise(std::uint32_t code, std::string reason = {}) {
  throw win32_error{code, std::move(reason)};
}

// A worker thread. A loop worker runs `start`, then `wake` once per signal()
// (wakes are counted, never merged) until its break flag is set, then `end`.
// A one-shot worker runs its body once; the body tests the break flag.
class worker {
 public:
  struct callbacks {
    std::function<void()> start;
    std::function<void()> wake;
    std::function<void()> end;
  };
  static std::unique_ptr<worker> loop(callbacks calls);
  static std::unique_ptr<worker> one_shot(std::function<void(worker&)> body);
  ~worker();
  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  void signal();
  void set_break();
  // Tests and clears the break flag (an auto-reset event) without waiting.
  bool take_break();
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Waits until the thread has ended.
  void join();

 private:
  worker() = default;
  void run_loop(const callbacks& calls);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t wakes_ = 0;
  bool break_ = false;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Sets the worker's break flag and polls every 1 ms of project time, at most
// 30000 times, for its end. A worker that has not ended by then is reported
// through `not_ended` (which may unblock it) and waited for without limit;
// only then is the record freed.
void exit_thread(std::unique_ptr<worker>& thread, const std::function<void()>& not_ended);

}  // namespace devpipe_common
