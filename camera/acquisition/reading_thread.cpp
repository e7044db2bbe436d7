/*
 * Wraps a body in a shared job that a library thread runs, so joining waits for that job to
 * finish, not for a thread to end.
 */
#include "acquisition/reading_thread.h"

#include <utility>

namespace tessera {

reading_thread::reading_thread(std::function<void()> body) : job_(std::make_shared<library_job>()) {
  job_->body = std::move(body);
  submit_to_library_thread(job_);
}

reading_thread::~reading_thread() { join(); }

reading_thread& reading_thread::operator=(reading_thread&& other) noexcept {
  if (this != &other) {
    // The old job is waited for before job_ is replaced and lost.
    join();
    job_ = std::move(other.job_);
  }
  return *this;
}

void reading_thread::join() {
  if (!job_) return;
  wait_for(*job_);
  job_.reset();
}

bool reading_thread::is_current() const {
  if (!job_) return false;
  const std::lock_guard lock(job_->mutex);
  return job_->runner == std::this_thread::get_id();
}

}  // namespace tessera
