// The data bundle: opening the built-in archive, the first read of the
// configuration list (inflate) against a cached read, and decoding the list.
// Figures in µs per operation; the first read also shows the inflate rate.
#include <benchmark/benchmark.h>

#include "builtin_bundle.h"
#include "config/bundle/zip_reader.h"
#include "config/records/configuration_list.h"

namespace {

const std::string list_member = "configurations.bin";

void open_builtin_bundle(benchmark::State& state) {
  for (auto _ : state) {
    tessera::zip::zip_reader reader(tessera::bundle::builtin_bundle());
    benchmark::DoNotOptimize(&reader);
  }
}
BENCHMARK(open_builtin_bundle)->Unit(benchmark::kMicrosecond);

void first_read_inflates(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tessera::zip::zip_reader reader(tessera::bundle::builtin_bundle());
    state.ResumeTiming();
    const auto result = reader.read(list_member);
    bytes += result.bytes.size();
    benchmark::DoNotOptimize(result.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(first_read_inflates)->Unit(benchmark::kMicrosecond);

void cached_read_copies(benchmark::State& state) {
  tessera::zip::zip_reader reader(tessera::bundle::builtin_bundle());
  reader.read(list_member);
  for (auto _ : state) {
    const auto result = reader.read(list_member);
    benchmark::DoNotOptimize(result.bytes.data());
  }
}
BENCHMARK(cached_read_copies)->Unit(benchmark::kMicrosecond);

void decode_configuration_list(benchmark::State& state) {
  tessera::zip::zip_reader reader(tessera::bundle::builtin_bundle());
  const auto bytes = reader.read(list_member).bytes;
  for (auto _ : state) {
    auto list = tessera::read_configuration_list(tessera::memory_block_source(bytes), nullptr);
    benchmark::DoNotOptimize(list.first.modes.data());
  }
}
BENCHMARK(decode_configuration_list)->Unit(benchmark::kMicrosecond);

}  // namespace
