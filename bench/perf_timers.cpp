// Cost of one timing scope: what a measured operation pays per scope when
// performance monitoring is on.
#include "tessera/performance_registry.h"
#include "tessera/performance_scope.h"

#include <benchmark/benchmark.h>

namespace {

void flat_scope(benchmark::State& state) {
  tessera::performance_registry registry;
  registry.register_thread();
  for (auto _ : state) {
    tessera::performance_scope scope("[tq720::get_last_frame][uid: 7]", registry);
  }
  state.SetLabel("ns per begin/end pair");
}
BENCHMARK(flat_scope);

void nested_scopes(benchmark::State& state) {
  const auto depth = state.range(0);
  tessera::performance_registry registry;
  registry.register_thread();
  for (auto _ : state) {
    for (std::int64_t level = 0; level < depth; ++level) {
      registry.begin_scope("[tq720::process]", 0);
    }
    for (std::int64_t level = 0; level < depth; ++level) {
      registry.end_scope();
    }
  }
  state.SetItemsProcessed(state.iterations() * depth);
  state.SetLabel("items = begin/end pairs");
}
BENCHMARK(nested_scopes)->Arg(1)->Arg(4)->Arg(16);

void many_siblings(benchmark::State& state) {
  // A parent with as many children as a filter chain has steps: the lookup
  // of the label among its siblings is part of the cost.
  tessera::performance_registry registry;
  registry.register_thread();
  registry.begin_scope("filter", 0);
  const std::vector<std::string> labels{"body I/Q",    "anisotropic I/Q", "epsilon I/Q",       "median I/Q",
                                        "binning I/Q", "bilateral",       "confidence filter", "kill flying",
                                        "labelize",    "hole filling",    "pixel density",     "post median depth"};
  for (auto _ : state) {
    for (const auto& label : labels) {
      tessera::performance_scope scope(label, registry);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(labels.size()));
}
BENCHMARK(many_siblings);

}  // namespace
