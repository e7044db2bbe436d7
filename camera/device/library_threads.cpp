#include "device/library_threads.h"

#include <atomic>
#include <deque>

namespace tessera {
namespace {

thread_local bool is_library_thread = false;
std::atomic<std::uint64_t> hand_overs{0};

// The library threads and the jobs waiting for one. Never destroyed: its
// threads still wait on it while the process ends.
class thread_pool {
 public:
  static thread_pool& instance() {
    static auto* pool = new thread_pool;
    return *pool;
  }

  void submit(std::shared_ptr<library_job> job) {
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
  // counts itself idle before it reports its job done, so that a job
  // submitted once the previous one was waited for reuses the thread.
  void serve() {
    is_library_thread = true;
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

  static void run(library_job& job) {
    {
      const std::lock_guard job_lock(job.mutex);
      job.runner = std::this_thread::get_id();
    }
    job.body();
    job.body = nullptr;
  }

  static void finish(library_job& job) {
    const std::lock_guard job_lock(job.mutex);
    job.done = true;
    job.finished.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<library_job>> waiting_;
  std::size_t idle_ = 0;
};

}  // namespace

void submit_to_library_thread(std::shared_ptr<library_job> job) { thread_pool::instance().submit(std::move(job)); }

void wait_for(library_job& job) {
  std::unique_lock lock(job.mutex);
  job.finished.wait(lock, [&] { return job.done; });
}

bool on_library_thread() noexcept { return is_library_thread; }

std::uint64_t library_hand_overs() noexcept { return hand_overs.load(std::memory_order_relaxed); }

void run_on_library_thread(std::function<void()> body) {
  hand_overs.fetch_add(1, std::memory_order_relaxed);
  std::exception_ptr failure;
  auto job = std::make_shared<library_job>();
  job->body = [&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  submit_to_library_thread(job);
  wait_for(*job);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessera
