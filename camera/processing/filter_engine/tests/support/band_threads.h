#pragma once

// A band runner on real threads for the tests of one step: each pass is cut
// into a few bands per slot that `slots` threads, made for the pass (the
// calling thread one of them), take from the last band up, so that a result
// that leans on the order of the bands shows.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "row_bands.h"

namespace tessera {

class band_threads {
 public:
  explicit band_threads(std::int32_t slots) : slots_(std::max(slots, 1)) {}

  tsfilter_band_runner_t runner() { return {&band_threads::run, this, slots_}; }

 private:
  static constexpr std::int32_t bands_per_slot = 3;

  static void run(void* self, std::int32_t rows, tsfilter_band_job_t job, void* job_data) {
    const std::int32_t slots = static_cast<band_threads*>(self)->slots_;
    const std::int32_t bands = std::max(std::min(rows, slots * bands_per_slot), 1);
    std::atomic<std::int32_t> untaken{bands};
    const auto take = [&](std::int32_t slot) {
      for (std::int32_t band = --untaken; band >= 0; band = --untaken) {
        const row_band bounds = row_band_bounds(rows, bands, band);
        job(job_data, slot, bounds.first, bounds.end);
      }
    };
    std::vector<std::thread> threads;
    for (std::int32_t slot = 1; slot < slots; ++slot) threads.emplace_back(take, slot);
    take(0);
    for (auto& thread : threads) thread.join();
  }

  std::int32_t slots_;
};

}  // namespace tessera
