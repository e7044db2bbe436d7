#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "memcpy_rate.h"

// One frame per iteration through `read` ({data size, frame index}, 0 bytes
// when none came), then the transport counters of what was delivered and
// "dropped": the frame indices skipped. False when a frame did not come (the
// case is skipped with an error then).
template <class Read>
bool measure_frame_delivery(benchmark::State& state, Read read) {
  std::uint64_t bytes = 0;
  std::uint64_t dropped = 0;
  int frame_bytes = 0;
  int last_index = -1;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::pair<int, int> frame = read();
    if (frame.first == 0) {
      state.SkipWithError("no frame within 5 s");
      return false;
    }
    if (last_index >= 0 && frame.second > last_index + 1) {
      dropped += static_cast<std::uint64_t>(frame.second - last_index - 1);
    }
    last_index = frame.second;
    frame_bytes = frame.first;
    bytes += static_cast<std::uint64_t>(frame.first);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  set_transport_counters(state, "delivered_MB/s", bytes, seconds, static_cast<std::size_t>(frame_bytes), 8);
  state.counters["dropped"] = static_cast<double>(dropped);
  return true;
}
