#include "processing/band_pool.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace tessera {

namespace {

// How long a thread polls before it sleeps. The passes of a frame follow
// each other within microseconds, and a thread that slept takes tens of
// microseconds to wake (far more on a virtual machine), while the caller
// takes the bands it would have taken: with polls of a few microseconds
// the threads slept in nearly every pass and the diffusion passes, the
// bulk of the frame, ran on little more than two threads. Counted in time,
// since a pause lasts from a few to over a hundred cycles by processor.
constexpr auto poll_time = std::chrono::microseconds(200);
// Pauses between two readings of the clock; at each reading the thread
// also yields, so that polling never holds back a thread that shares its
// processor (a band thread of a loaded machine).
constexpr int pauses_per_reading = 64;

// Polls `ready` for up to poll_time; whether it came true.
template <class Ready>
bool poll_briefly(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + poll_time;
  for (;;) {
    for (int pause = 0; pause < pauses_per_reading; ++pause) {
      if (ready()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
    sched_yield();
  }
}
// The fields of the ticket.
constexpr int pass_shift = 32;
constexpr int count_shift = 16;
constexpr std::uint64_t pass_mask = 0xFFFFFFFFu;
constexpr std::uint64_t band_mask = 0xFFFFu;

// The most bands a pass of `workers` workers is cut into.
std::int64_t most_bands(std::int32_t workers) {
  return std::min(std::int64_t{workers} * band_pool::bands_per_worker, std::int64_t{band_mask});
}

// The fields of a run's word.
constexpr int first_shift = 16;

// Takes a band of pass `pass` from `run`: its first band left for its
// owner, its last for a helper; none when the run has none left in that
// pass.
std::optional<std::uint64_t> take_from(std::atomic<std::uint64_t>& run, std::uint64_t pass, bool owner) {
  std::uint64_t left = run.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t first = left >> first_shift & band_mask;
    const std::uint64_t end = left & band_mask;
    if (left >> pass_shift != pass || first >= end) return std::nullopt;
    const std::uint64_t rest = owner ? left + (std::uint64_t{1} << first_shift) : left - 1;
    if (run.compare_exchange_weak(left, rest, std::memory_order_acquire, std::memory_order_relaxed)) {
      return owner ? first : end - 1;
    }
  }
}

}  // namespace

band_pool::band_pool(std::int32_t workers)
    : workers_(std::max(workers, 1)), runs_(static_cast<std::size_t>(workers_)) {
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
  // No thread reads the pass's fields before it claims a band of the new
  // pass, and every band of the last pass is done.
  self.rows_ = std::max(rows, 0);
  const auto bands = static_cast<std::uint64_t>(std::min(std::int64_t{self.rows_}, most_bands(self.workers_)));
  self.job_ = job;
  self.job_data_ = job_data;
  self.bands_done_.store(0, std::memory_order_relaxed);
  const std::uint64_t pass = ++self.pass_ & pass_mask;
  const auto workers = static_cast<std::uint64_t>(self.workers_);
  const std::uint64_t own = (bands + workers - 1) / workers;
  for (std::uint64_t slot = 0; slot < workers; ++slot) {
    const std::uint64_t first = std::min(slot * own, bands);
    const std::uint64_t end = std::min(first + own, bands);
    self.runs_[slot].left.store(pass << pass_shift | first << first_shift | end, std::memory_order_relaxed);
  }
  {
    // Under the lock, so that a thread about to sleep cannot miss it.
    const std::lock_guard lock(self.mutex_);
    self.ticket_.store(pass << pass_shift | bands << count_shift, std::memory_order_release);
  }
  self.wake_.notify_all();
  self.take_bands(0, pass);
  const auto all_done = [&] {
    return self.bands_done_.load(std::memory_order_acquire) == static_cast<std::int32_t>(bands);
  };
  if (poll_briefly(all_done)) return;
  std::unique_lock lock(self.mutex_);
  self.done_.wait(lock, all_done);
}

void band_pool::serve(std::int32_t slot) {
  std::uint64_t seen = 0;
  const auto pass_of = [](std::uint64_t ticket) { return ticket >> pass_shift; };
  for (;;) {
    std::uint64_t pass = seen;
    const bool next_pass = poll_briefly([&] {
      pass = pass_of(ticket_.load(std::memory_order_acquire));
      return pass != seen;
    });
    if (!next_pass) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || pass_of(ticket_.load(std::memory_order_acquire)) != seen; });
      // The pool stops only between passes.
      if (stopping_) return;
      pass = pass_of(ticket_.load(std::memory_order_acquire));
    }
    seen = pass;
    take_bands(slot, pass);
  }
}

void band_pool::take_bands(std::int32_t slot, std::uint64_t pass) {
  const std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  if (ticket >> pass_shift != pass) return;
  const auto bands = static_cast<std::int32_t>(ticket >> count_shift & band_mask);
  const auto workers = static_cast<std::uint64_t>(workers_);
  std::int32_t done = 0;
  // The slot's own run from its start, then the other runs from their ends,
  // which their owners reach last: an owner and its helper meet in the
  // middle, and few bands change threads.
  for (std::uint64_t step = 0; step < workers; ++step) {
    auto& run = runs_[(static_cast<std::uint64_t>(slot) + step) % workers].left;
    while (const auto band = take_from(run, pass, step == 0)) {
      const row_band bounds = row_band_bounds(rows_, bands, static_cast<std::int32_t>(*band));
      job_(job_data_, slot, bounds.first, bounds.end);
      ++done;
    }
  }
  // Counted once a thread has none left, so that the threads do not pass
  // one cache line around for every band.
  if (done > 0 && bands_done_.fetch_add(done, std::memory_order_acq_rel) + done == bands) {
    const std::lock_guard lock(mutex_);
    done_.notify_one();
  }
}

}  // namespace tessera
