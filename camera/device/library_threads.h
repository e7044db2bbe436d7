#pragma once

// Threads the library owns for the life of the process, and the one way the
// library reaches libOpenNI2 through them.
//
// libOpenNI2 keeps the id of every thread that ever called it and, when a
// new thread first calls in, probes each with pthread_kill; once a thread
// has ended its stack may be unmapped and the probe faults or hangs. So no
// application thread (nor a driver's event thread) ever enters libOpenNI2
// from the library: every call runs on a library thread, and none of those
// ever ends. A job takes an idle thread, or a new one when none is idle, so
// it never waits behind another job: a call handed over waits for exactly
// what it would have waited for on the caller's own thread.
//
// The threads outlive main: they are detached and their shared state is
// never destroyed, so the process ends without joining anything and with no
// static destructor waiting on them.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tessera {

// One body for a library thread, with its completion.
struct library_job {
  std::function<void()> body;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread::id runner;
};

// Runs the job's body on a library thread; `wait_for` returns once it ran.
void submit_to_library_thread(std::shared_ptr<library_job> job);
void wait_for(library_job& job);

// True on a library thread.
bool on_library_thread() noexcept;

// Runs `body` on a library thread and waits for it; an exception it raises
// is raised again here.
void run_on_library_thread(std::function<void()> body);

// How many bodies run_on_library_thread has handed over in this process:
// what a caller pays for, as a count.
std::uint64_t library_hand_overs() noexcept;

// Runs `call` where libOpenNI2 may be entered and hands back its result: in
// place on a library thread (so a call made from inside one never waits on
// itself), otherwise on a library thread while the caller waits.
template <typename Call>
std::invoke_result_t<Call&> library_call(Call&& call) {
  using result = std::invoke_result_t<Call&>;
  if (on_library_thread()) return call();
  if constexpr (std::is_void_v<result>) {
    run_on_library_thread([&] { call(); });
  } else {
    std::optional<result> answer;
    run_on_library_thread([&] { answer.emplace(call()); });
    return std::move(*answer);
  }
}

}  // namespace tessera
