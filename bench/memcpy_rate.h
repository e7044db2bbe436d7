#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Single-thread memcpy MB/s of blocks of `bytes`, measured now: the figure
// the transport benchmarks set their frame paths beside.
double memcpy_mb_per_s(std::size_t bytes, int copies);

// The counters of a frame path that moved `bytes` in `seconds` of real time:
// frames/s, its own MB/s under `rate_name`, the memcpy MB/s of `frame_bytes`
// blocks (`copies` of them) and the ratio of the two.
void set_transport_counters(benchmark::State& state, const std::string& rate_name, std::uint64_t bytes, double seconds,
                            std::size_t frame_bytes, int copies);
