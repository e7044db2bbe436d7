#pragma once

// The configuration task: one processor set-up at a time per camera, on a
// thread the camera holds (never detached), so that nothing it writes can
// outlive the camera and a failure after its launch still joins it.

#include <future>
#include <thread>
#include <utility>

#include "tq720.h"

namespace tessera {

using configuration_task_result = std::pair<bool, tq720_error_details_t>;

class configuration_task {
 public:
  configuration_task() = default;
  configuration_task(const configuration_task&) = delete;
  configuration_task& operator=(const configuration_task&) = delete;
  // Joins a running body.
  ~configuration_task();

  // Joins the previous run, then packages `body` without running it.
  void package(std::packaged_task<configuration_task_result()> body);
  // Runs the packaged body on the task thread; nothing when none is
  // packaged (or it ran already).
  void run();
  // Waits for the thread to end, then releases the body that ran; nothing
  // when none runs.
  void join();

  // The result channel of the packaged body (get_configuration_task_future);
  // an empty future when it was taken already.
  std::future<configuration_task_result> take_future();

 private:
  std::packaged_task<configuration_task_result()> body_;
  // The body on the thread. It is released here after the join, never on the
  // task thread: its shared state holds the result (an exception the caller
  // may still be reading), and the task thread letting go of the last
  // reference would free it with an ordering that only libstdc++'s
  // uninstrumented counters carry, which ThreadSanitizer cannot see.
  std::packaged_task<configuration_task_result()> running_;
  std::future<configuration_task_result> future_;
  std::thread thread_;
};

// Waits for a task's result channel.
void wait_configuration_task(const std::future<configuration_task_result>& future);
// Waits and returns the task's record; rethrows what the body raised ("unknown
// uid"); std::future_error for a channel without shared state.
configuration_task_result get_configuration_task_result(std::future<configuration_task_result>& future);
// Waits and answers with the task's record; a body that raised answers -1
// "unknown uid".
bool collect_configuration_task(std::future<configuration_task_result>& future, tq720_error_details_t* error);

}  // namespace tessera
