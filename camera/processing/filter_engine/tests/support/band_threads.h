#pragma once

// A band runner on real threads for the tests of one step: each pass is cut
// into a few bands per slot that `slots` threads (the calling thread one of
// them) take from the last band up, so that a result that leans on the
// order of the bands shows. The other threads are made once, with the
// runner, and wait between passes: a test runs thousands of passes on tiny
// planes, where making the threads for each pass cost more than the passes.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "row_bands.h"

namespace tessera {

class band_threads {
 public:
  explicit band_threads(std::int32_t slots) : slots_(std::max(slots, 1)) {
    for (std::int32_t slot = 1; slot < slots_; ++slot) threads_.emplace_back([this, slot] { serve(slot); });
  }
  ~band_threads() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  band_threads(const band_threads&) = delete;
  band_threads& operator=(const band_threads&) = delete;

  std::int32_t slots() const { return slots_; }
  tsfilter_band_runner_t runner() { return {&band_threads::run, this, slots_}; }

 private:
  static constexpr std::int32_t bands_per_slot = 3;

  // Every other thread takes part in each pass before the pass returns, so
  // the job and its data outlive every call of them.
  static void run(void* self, std::int32_t rows, tsfilter_band_job_t job, void* job_data) {
    auto& threads = *static_cast<band_threads*>(self);
    {
      const std::lock_guard lock(threads.mutex_);
      threads.rows_ = rows;
      threads.job_ = job;
      threads.job_data_ = job_data;
      threads.untaken_ = std::max(std::min(rows, threads.slots_ * bands_per_slot), 1);
      threads.busy_ = threads.slots_ - 1;
      ++threads.pass_;
    }
    threads.wake_.notify_all();
    threads.take(0);
    std::unique_lock lock(threads.mutex_);
    threads.done_.wait(lock, [&] { return threads.busy_ == 0; });
  }

  void serve(std::int32_t slot) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || pass_ != seen; });
      if (stopping_) return;
      seen = pass_;
      lock.unlock();
      take(slot);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  void take(std::int32_t slot) {
    const std::int32_t bands = std::max(std::min(rows_, slots_ * bands_per_slot), 1);
    for (std::int32_t band = --untaken_; band >= 0; band = --untaken_) {
      const row_band bounds = row_band_bounds(rows_, bands, band);
      job_(job_data_, slot, bounds.first, bounds.end);
    }
  }

  const std::int32_t slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stopping_ = false;
  std::uint64_t pass_ = 0;
  std::int32_t busy_ = 0;
  // The current pass, set under the mutex before the threads are woken.
  std::int32_t rows_ = 0;
  tsfilter_band_job_t job_ = nullptr;
  void* job_data_ = nullptr;
  std::atomic<std::int32_t> untaken_{0};
};

}  // namespace tessera
