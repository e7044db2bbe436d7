// The VKR210 driver's per-frame pixel work alone: SortLines of a
// two-channel frame in the board's line layout (packet framing stripped, as
// in receive mode 3) and the masked copy of the plain receive modes, each
// with mask 0xFFFF (16 bits) and 0x0FFF (12 bits). Figures: ns per output
// pixel, MB/s written, single-thread memcpy MB/s of the same bytes measured
// in the same run, and their ratio (goal: at least 0.5 of memcpy).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

#include "grab/CLineHeader.h"
#include "grab/MaskedCopy.h"
#include "memcpy_rate.h"
#include "sim/vkr_line_layout.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kChannels = 2;

void SetCounters(benchmark::State& state, std::size_t pixels, double seconds) {
  const auto bytes = static_cast<double>(pixels) * sizeof(std::uint16_t) * static_cast<double>(state.iterations());
  const double rate = bytes / seconds / 1e6;
  const double copy = memcpy_mb_per_s(pixels * sizeof(std::uint16_t), 200);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["ns_per_pixel"] = seconds * 1e9 / (static_cast<double>(pixels) * state.iterations());
  state.counters["MB_per_s"] = rate;
  state.counters["memcpy_MB_per_s"] = copy;
  state.counters["of_memcpy"] = rate / copy;
}

void BM_SortLines(benchmark::State& state) {
  const auto mask = static_cast<std::uint16_t>(state.range(0));
  std::vector<std::uint16_t> pixels(std::size_t{kWidth} * kHeight);
  std::iota(pixels.begin(), pixels.end(), std::uint16_t{0});
  const std::vector<sim::line_channel> channels(kChannels, sim::line_channel{pixels, kWidth});
  const auto frame = sim::lay_out_lines(channels, 1, {true, 0});
  const auto count = static_cast<std::int64_t>(frame.words.size());

  CLineHeader header;
  if (header.CheckChannelRange(256, true, true, 32, 256, count, frame.words.data()) != kChannels) {
    state.SkipWithError("the channel check did not find both channels");
    return;
  }
  const int outWidth = header.SortData().widestEven;
  const int outHeight = kChannels * header.SortData().tallestEven;
  std::vector<std::uint16_t> sorted(std::size_t(outWidth) * outHeight);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!header.SortLines(true, true, count, frame.words.data(), 0, 0, mask, outWidth, outHeight, sorted.data())) {
      state.SkipWithError("SortLines failed");
      return;
    }
    benchmark::DoNotOptimize(sorted.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, sorted.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_SortLines)->Arg(0xFFFF)->Arg(0x0FFF)->ArgNames({"mask"})->UseRealTime();

void BM_MaskedCopy(benchmark::State& state) {
  const auto mask = static_cast<std::uint16_t>(state.range(0));
  std::vector<std::uint16_t> source(std::size_t{kWidth} * kHeight);
  std::iota(source.begin(), source.end(), std::uint16_t{0});
  std::vector<std::uint16_t> destination(source.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Row by row, as the grabber crops.
    for (int row = 0; row < kHeight; ++row) {
      CopyMaskedPixels(destination.data() + row * kWidth, source.data() + row * kWidth, kWidth, mask);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, destination.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_MaskedCopy)->Arg(0xFFFF)->Arg(0x0FFF)->ArgNames({"mask"})->UseRealTime();

}  // namespace
