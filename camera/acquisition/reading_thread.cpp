#include "acquisition/reading_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tessera {

struct reading_thread::job {
  std::function<void()> body;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread::id runner;
};

namespace {

// The pooled threads and the jobs waiting for one. Never destroyed: pooled
// threads still wait on it while the process ends.
class thread_pool {
 public:
  static thread_pool& instance() {
    static auto* pool = new thread_pool;
    return *pool;
  }

  void submit(std::shared_ptr<reading_thread::job> job) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
    if (idle_ == 0) {
      std::thread([this] { serve(); }).detach();
    } else {
      --idle_;
      work_.notify_one();
    }
  }

 private:
  // An idle thread counted in `idle_` is promised the next job. A thread
  // counts itself idle before it reports its job done, so that a body
  // started after the join of the previous one reuses the thread.
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !waiting_.empty(); });
      auto job = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      run(*job);
      lock.lock();
      ++idle_;
      finish(*job);
    }
  }

  static void run(reading_thread::job& job) {
    {
      const std::lock_guard job_lock(job.mutex);
      job.runner = std::this_thread::get_id();
    }
    job.body();
    job.body = nullptr;
  }

  static void finish(reading_thread::job& job) {
    const std::lock_guard job_lock(job.mutex);
    job.done = true;
    job.finished.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<reading_thread::job>> waiting_;
  std::size_t idle_ = 0;
};

}  // namespace

reading_thread::reading_thread(std::function<void()> body) : job_(std::make_shared<job>()) {
  job_->body = std::move(body);
  thread_pool::instance().submit(job_);
}

reading_thread::~reading_thread() { join(); }

reading_thread& reading_thread::operator=(reading_thread&& other) noexcept {
  if (this != &other) {
    join();
    job_ = std::move(other.job_);
  }
  return *this;
}

void reading_thread::join() {
  if (!job_) return;
  {
    std::unique_lock lock(job_->mutex);
    job_->finished.wait(lock, [this] { return job_->done; });
  }
  job_.reset();
}

bool reading_thread::is_current() const {
  if (!job_) return false;
  const std::lock_guard lock(job_->mutex);
  return job_->runner == std::this_thread::get_id();
}

}  // namespace tessera
