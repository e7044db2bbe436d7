// The filter engine's ray table at 640 x 480, with the plain linear bracket
// search and with bisection over the table's increasing prefix.

#include <benchmark/benchmark.h>

#include "camera_geometry/ray_table.h"
#include "reference_camera.h"

namespace {

using namespace ts::camera_geometry;

void ray_table(benchmark::State& state) {
  const camera_parameters c = test::reference_camera();
  const table_search search = state.range(0) == 0 ? table_search::linear : table_search::bisection;
  for (auto _ : state) benchmark::DoNotOptimize(build_ray_table(c, search));
}
BENCHMARK(ray_table)->ArgName("bisection")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
