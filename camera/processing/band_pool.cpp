#include "processing/band_pool.h"

#include <algorithm>

namespace tessera {

band_pool::band_pool(std::int32_t workers) : workers_(std::max(workers, 1)) {
  threads_.reserve(static_cast<std::size_t>(workers_ - 1));
  try {
    for (std::int32_t band = 1; band < workers_; ++band) threads_.emplace_back([this, band] { serve(band); });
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
  {
    const std::lock_guard lock(self.mutex_);
    self.rows_ = rows;
    self.job_ = job;
    self.job_data_ = job_data;
    self.unfinished_ = self.workers_ - 1;
    ++self.generation_;
  }
  self.wake_.notify_all();
  self.run_band(0);
  std::unique_lock lock(self.mutex_);
  self.done_.wait(lock, [&] { return self.unfinished_ == 0; });
}

void band_pool::serve(std::int32_t band) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    run_band(band);
    lock.lock();
    if (--unfinished_ == 0) done_.notify_one();
  }
}

// The pass's fields are set before the generation that announces them and
// stay until every band reports back, so a band reads them unlocked.
void band_pool::run_band(std::int32_t band) const {
  const row_band bounds = row_band_bounds(rows_, workers_, band);
  job_(job_data_, band, bounds.first, bounds.end);
}

}  // namespace tessera
