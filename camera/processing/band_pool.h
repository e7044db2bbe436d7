#pragma once

// The long-lived worker threads a depth processor runs its row bands on.
// With n workers the calling thread and n - 1 threads made once, at
// construction, take a pass's bands (a few per worker, so that a thread the
// system holds back delays the pass by one small band, not by a quarter of
// the plane) until none is left; the call returns when every band is done,
// without waiting for a thread that woke too late to take one (the caller
// takes what the others leave). Each thread first takes its own run of
// bands, the same rows pass after pass, so that a pass finds the rows the
// last one wrote in that thread's cache; then it helps the others, each
// from the end of its run. One worker makes no thread and runs every pass
// whole on the calling thread. Between passes the threads poll briefly
// before they sleep. A frame allocates nothing and creates no thread. One
// pass runs at a time (the processor's frame thread calls it).

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "row_bands.h"

namespace tessera {

class band_pool {
 public:
  // workers >= 1 (below 1 counts as 1).
  explicit band_pool(std::int32_t workers);
  // Stops and joins the threads; no pass may be running.
  ~band_pool();
  band_pool(const band_pool&) = delete;
  band_pool& operator=(const band_pool&) = delete;

  std::int32_t workers() const { return workers_; }
  // This pool as the filter library's band runner.
  tsfilter_band_runner_t runner();
  // job(slot, first_row, end_row) over the bands of `rows` rows.
  template <class Job>
  void run(std::int32_t rows, const Job& job) {
    run_row_bands(runner(), rows, job);
  }
  // Bands a pass is cut into per worker, so that a worker the system holds
  // back or runs slower (on a virtual machine, processors differ in speed
  // and in distance from one pass to the next) delays the pass by a small
  // band: the others take the rest of its run.
  static constexpr std::int32_t bands_per_worker = 16;
  // pixels(first_pixel, pixel_count) over bands of a plane of `count`
  // pixels, for passes that read no neighbour. Bands start on multiples of
  // pixel_block pixels, so that a band of an aligned plane is aligned for
  // the widest vector loads.
  static constexpr std::uint64_t pixel_block = 64;
  template <class Pixels>
  void run_pixels(std::uint64_t count, const Pixels& pixels) {
    const std::uint64_t blocks = (count + pixel_block - 1) / pixel_block;
    if (blocks > static_cast<std::uint64_t>(INT32_MAX)) {
      pixels(std::uint64_t{0}, count);
      return;
    }
    run(static_cast<std::int32_t>(blocks), [&](std::int32_t, std::int32_t first, std::int32_t end) {
      const std::uint64_t begin = static_cast<std::uint64_t>(first) * pixel_block;
      pixels(begin, std::min(static_cast<std::uint64_t>(end) * pixel_block, count) - begin);
    });
  }

 private:
  static void run_bands(void* pool, std::int32_t rows, tsfilter_band_job_t job, void* job_data);
  void serve(std::int32_t slot);
  void stop();
  // Takes bands of pass `pass` until none is left: the slot's own first.
  void take_bands(std::int32_t slot, std::uint64_t pass);

  const std::int32_t workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current pass (upper 32 bits) and its band count (next 16).
  std::atomic<std::uint64_t> ticket_{0};
  // The bands of each slot's run not yet taken in a pass: the pass (upper
  // 32 bits), the first band left (next 16) and the end of those left
  // (lower 16). Its owner takes from the front, a helper from the back, by
  // moving the bounds in a pass that is still the word's, so a thread that
  // wakes after its pass is over takes nothing, and reads the fields below
  // only for a band it took. A cache line each, which its owner alone
  // touches until it is helped.
  struct alignas(64) band_run {
    std::atomic<std::uint64_t> left{0};
  };
  std::vector<band_run> runs_;
  std::uint64_t pass_ = 0;  // the caller's count of passes
  // The pass's job, set before its ticket and kept until its bands are done.
  std::int32_t rows_ = 0;
  tsfilter_band_job_t job_ = nullptr;
  void* job_data_ = nullptr;
  std::atomic<std::int32_t> bands_done_{0};
  bool stopping_ = false;  // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace tessera
