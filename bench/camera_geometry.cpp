// The filter engine's ray table at 640 x 480, with the plain linear bracket
// search and with bisection over the table's increasing prefix.

#include <benchmark/benchmark.h>

#include "camera_geometry/ray_table.h"

namespace {

using namespace ts::camera_geometry;

void ray_table(benchmark::State& state) {
  camera_parameters c;
  c.width = 640;
  c.height = 480;
  c.fx = c.fy = 476.0f;
  c.cx = 319.5f;
  c.cy = 239.5f;
  c.k1 = -0.1f;
  c.k2 = 0.02f;
  const table_search search = state.range(0) == 0 ? table_search::linear : table_search::bisection;
  for (auto _ : state) benchmark::DoNotOptimize(build_ray_table(c, search));
}
BENCHMARK(ray_table)->ArgName("bisection")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
