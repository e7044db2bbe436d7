/*
 * Times plain memcpy between two buffers and sets a frame path's rate beside it, so that results
 * can be read as a share of what the machine copies.
 */
#include "memcpy_rate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

double memcpy_mb_per_s(std::size_t bytes, int copies) {
  // Both vectors are filled on construction, so first page touches fall before the clock starts.
  std::vector<std::uint8_t> from(bytes, 1);
  std::vector<std::uint8_t> to(bytes);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < copies; ++i) {
    std::memcpy(to.data(), from.data(), bytes);
    // Together with the clobber this keeps the compiler from dropping copies nobody reads.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return copies * static_cast<double>(bytes) / seconds / 1e6;
}

void set_transport_counters(benchmark::State& state, const std::string& rate_name, std::uint64_t bytes, double seconds,
                            std::size_t frame_bytes, int copies) {
  const double rate = static_cast<double>(bytes) / seconds / 1e6;
  const double copy = memcpy_mb_per_s(frame_bytes, copies);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) / seconds);
  state.counters[rate_name] = rate;
  state.counters["memcpy_MB/s"] = copy;
  // 8000 MB/s beside a memcpy of 10,000 gives 0.8.
  state.counters["ratio"] = rate / copy;
}
