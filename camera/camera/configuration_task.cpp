/*
 * Runs one packaged job at a time on its own thread and hands the result over through a future.
 * The order is package(), take_future(), run(), then waiting or collecting; package(), run() and
 * the destructor first join a job still running.
 */
#include "camera/configuration_task.h"

#include <stdexcept>

#include "config/records/error_record.h"
#include "tessera/log_manager.h"

namespace tessera {

configuration_task::~configuration_task() { join(); }

void configuration_task::package(std::packaged_task<configuration_task_result()> body) {
  join();
  body_ = std::move(body);
  future_ = body_.get_future();
}

void configuration_task::run() {
  join();
  if (!body_.valid()) return;
  // The move leaves body_ empty, so a second run() without a new package() starts nothing. The
  // thread reads running_ through this, hence the join before it is replaced.
  running_ = std::move(body_);
  thread_ = std::thread([this] { running_(); });
}

void configuration_task::join() {
  if (thread_.joinable()) thread_.join();
  running_ = {};
}

// Moves the future out, so it can be taken once per package().
std::future<configuration_task_result> configuration_task::take_future() { return std::move(future_); }

// Unlike get(), waiting neither consumes the result nor rethrows the job's exception.
void wait_configuration_task(const std::future<configuration_task_result>& future) { future.wait(); }

configuration_task_result get_configuration_task_result(std::future<configuration_task_result>& future) {
  // Calling get() on a future without state is undefined behaviour, so that case becomes an
  // exception.
  if (!future.valid()) throw std::future_error(std::future_errc::no_state);
  return future.get();
}

// A runtime_error thrown inside the job resurfaces here; its text goes to the log, while the
// caller gets the fixed message.
bool collect_configuration_task(std::future<configuration_task_result>& future, tq720_error_details_t* error) {
  try {
    const auto [configured, record] = get_configuration_task_result(future);
    if (error != nullptr) *error = record;
    return configured;
  } catch (const std::runtime_error& failure) {
    log_error("{}", failure.what());
    return fail(error, -1, "unknown uid");
  }
}

}  // namespace tessera
