#pragma once

// Row bands: a pass over a plane split into bands of whole rows that a
// runner (the depth processor's worker pool) may run at once on several
// threads. Without a runner the pass is one band on the calling thread.

#include <cstdint>

// A job over the rows [first_row, end_row), run on the thread that holds
// `slot` (from 0, below the runner's slot count); a slot runs one job at a
// time, so that a job can use the slot's own scratch.
using tsfilter_band_job_t = void (*)(void* job_data, std::int32_t slot, std::int32_t first_row, std::int32_t end_row);

struct tsfilter_band_runner_t {
  // Runs job over bands covering [0, rows) once each, on up to `slots`
  // threads at once, and returns once every band is done; the jobs must
  // not throw.
  void (*run)(void* runner_data, std::int32_t rows, tsfilter_band_job_t job, void* job_data) = nullptr;
  void* runner_data = nullptr;
  std::int32_t slots = 1;
};

namespace tessera {

// Band `band` of `bands` over `rows` rows: [first, end), as even as whole
// rows allow; bands beyond the rows are empty.
struct row_band {
  std::int32_t first;
  std::int32_t end;
};
inline row_band row_band_bounds(std::int32_t rows, std::int32_t bands, std::int32_t band) {
  const auto at = [&](std::int32_t b) {
    return static_cast<std::int32_t>(std::int64_t{rows} * b / bands);
  };
  return {at(band), at(band + 1)};
}

// The slots of a runner that can take a pass (more than one and a run
// function), else 1.
inline std::int32_t slot_count(const tsfilter_band_runner_t& runner) {
  return runner.run != nullptr && runner.slots > 1 ? runner.slots : 1;
}

// Runs job(slot, first_row, end_row) over the runner's bands of `rows`
// rows; job is called for non-empty bands only.
template <class Job>
void run_row_bands(const tsfilter_band_runner_t& runner, std::int32_t rows, const Job& job) {
  if (slot_count(runner) == 1) {
    if (rows > 0) job(0, 0, rows);
    return;
  }
  const auto trampoline = [](void* data, std::int32_t slot, std::int32_t first, std::int32_t end) {
    if (first < end) (*static_cast<const Job*>(data))(slot, first, end);
  };
  runner.run(runner.runner_data, rows, trampoline, const_cast<Job*>(&job));
}

}  // namespace tessera
