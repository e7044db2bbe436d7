// What the depth processors' band pool costs to hand a pass out, apart from
// the work: passes of bands that do nothing, on two and four workers, over
// 480 rows (a 640x480 frame's row passes, in the pool's bands) and over 8
// rows (fewer bands than the pool cuts). A frame of the dual-frequency
// processor runs about sixty passes.
//
//   taskset -c 3-7 build/bin/bench_band_pool

#include <benchmark/benchmark.h>

#include <cstdint>

#include "processing/band_pool.h"

namespace {

void empty_pass(benchmark::State& state) {
  tessera::band_pool pool(static_cast<std::int32_t>(state.range(0)));
  const auto rows = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) {
    pool.run(rows, [](std::int32_t, std::int32_t first, std::int32_t end) { benchmark::DoNotOptimize(end - first); });
  }
  state.SetLabel("time = one pass");
}
BENCHMARK(empty_pass)->ArgNames({"workers", "rows"})->ArgsProduct({{2, 4}, {8, 480}})->UseRealTime();

}  // namespace
