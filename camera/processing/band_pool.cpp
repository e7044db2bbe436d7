#include "processing/band_pool.h"

#include <immintrin.h>

#include <algorithm>

namespace tessera {

namespace {

// How long a thread polls before it sleeps: the passes of a frame follow
// each other within microseconds, and a sleeping thread takes far longer
// to wake.
constexpr int polls_before_sleeping = 500;
// Bands a pass is cut into per worker.
constexpr std::int32_t bands_per_worker = 4;

}  // namespace

band_pool::band_pool(std::int32_t workers) : workers_(std::max(workers, 1)) {
  threads_.reserve(static_cast<std::size_t>(workers_ - 1));
  try {
    for (std::int32_t slot = 1; slot < workers_; ++slot) threads_.emplace_back([this, slot] { serve(slot); });
  } catch (...) {
    // The threads already made are stopped before the members go.
    stop();
    throw;
  }
}

band_pool::~band_pool() { stop(); }

void band_pool::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

tsfilter_band_runner_t band_pool::runner() {
  if (workers_ == 1) return {};
  return {&band_pool::run_bands, this, workers_};
}

void band_pool::run_bands(void* pool, std::int32_t rows, tsfilter_band_job_t job, void* job_data) {
  auto& self = *static_cast<band_pool*>(pool);
  // No thread reads the pass's fields until the new generation shows.
  self.rows_ = rows;
  self.bands_ = std::min(rows, self.workers_ * bands_per_worker);
  self.job_ = job;
  self.job_data_ = job_data;
  self.next_band_.store(0, std::memory_order_relaxed);
  self.unfinished_.store(self.workers_ - 1, std::memory_order_relaxed);
  {
    // Under the lock, so that a thread about to sleep cannot miss it.
    const std::lock_guard lock(self.mutex_);
    self.generation_.fetch_add(1, std::memory_order_release);
  }
  self.wake_.notify_all();
  self.take_bands(0);
  for (int poll = 0; poll < polls_before_sleeping; ++poll) {
    if (self.unfinished_.load(std::memory_order_acquire) == 0) return;
    _mm_pause();
  }
  std::unique_lock lock(self.mutex_);
  self.done_.wait(lock, [&] { return self.unfinished_.load(std::memory_order_acquire) == 0; });
}

void band_pool::serve(std::int32_t slot) {
  std::uint64_t seen = 0;
  for (;;) {
    std::uint64_t generation = generation_.load(std::memory_order_acquire);
    for (int poll = 0; poll < polls_before_sleeping && generation == seen; ++poll) {
      _mm_pause();
      generation = generation_.load(std::memory_order_acquire);
    }
    if (generation == seen) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
      // The pool stops only between passes.
      if (stopping_) return;
      generation = generation_.load(std::memory_order_acquire);
    }
    seen = generation;
    take_bands(slot);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard lock(mutex_);
      done_.notify_one();
    }
  }
}

void band_pool::take_bands(std::int32_t slot) {
  for (;;) {
    const std::int32_t band = next_band_.fetch_add(1, std::memory_order_relaxed);
    if (band >= bands_) return;
    const row_band bounds = row_band_bounds(rows_, bands_, band);
    job_(job_data_, slot, bounds.first, bounds.end);
  }
}

}  // namespace tessera
