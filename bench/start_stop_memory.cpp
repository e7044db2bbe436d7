// Resident memory of a camera started and stopped over and over: a tq720a on
// a simulated VKR610 board (the whole path: OpenNI2, the VKR610 driver, the
// driver host, the board), one frame each start. An iteration is one start,
// frame and stop. Every 30 s of the run a line gives the cycles so far, the
// resident set and the heap in use; the counters give the resident set at
// 60 s and at 240 s and their ratio, near 1 when the footprint is level.
// The figures need a run of at least 240 s:
//   build/bin/bench_start_stop_memory --benchmark_min_time=240

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "tessera/log_manager.h"
#include "tq720.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int report_every_s = 30;
constexpr int early_mark_s = 60;
constexpr int late_mark_s = 240;
constexpr std::int32_t frame_timeout_ms = 5000;

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double size_pages = 0;
  double resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double heap_in_use_bytes() {
  const auto info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// One camera for the whole run, made before the first cycle.
class cycled_camera {
 public:
  cycled_camera() {
    setenv("TQ_SIM", "vkr610:tq720a", 1);
    tessera::log_manager::instance().set_level(spdlog::level::warn);
    tq720_error_details_t error{};
    if (!tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error) ||
        !tq720_create(&handle_, nullptr, nullptr, nullptr, &error)) {
      std::fprintf(stderr, "no camera: %s\n", error.message != nullptr ? error.message : "");
      std::exit(1);
    }
    started_ = steady::now();
  }

  // One start, frame and stop; false with the reason when a call failed.
  bool cycle(benchmark::State& state) {
    tq720_error_details_t error{};
    const tq720_frame_t* frame = nullptr;
    const bool ok = tq720_start(handle_, &error) && tq720_get_last_frame(handle_, &frame, frame_timeout_ms, &error) &&
                    tq720_stop(handle_, &error);
    if (!ok) state.SkipWithError(error.message != nullptr ? error.message : "a call failed");
    ++cycles_;
    sample();
    return ok;
  }

  void report(benchmark::State& state) const {
    state.counters["cycles"] = static_cast<double>(cycles_);
    state.counters["resident_MB"] = megabytes(resident_bytes());
    state.counters["heap_in_use_MB"] = megabytes(heap_in_use_bytes());
    const auto early = resident_at_.find(early_mark_s);
    const auto late = resident_at_.find(late_mark_s);
    if (early == resident_at_.end() || late == resident_at_.end()) return;
    state.counters["resident_60s_MB"] = megabytes(early->second);
    state.counters["resident_240s_MB"] = megabytes(late->second);
    state.counters["ratio_240s_60s"] = late->second / early->second;
  }

 private:
  // The first figures after each whole report interval.
  void sample() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(steady::now() - started_).count();
    const int mark = static_cast<int>(seconds / report_every_s) * report_every_s;
    if (mark == 0 || resident_at_.contains(mark)) return;
    const double resident = resident_bytes();
    resident_at_[mark] = resident;
    std::printf("%5d s  %6llu cycles  resident %8.1f MB  heap in use %8.1f MB\n", mark,
                static_cast<unsigned long long>(cycles_), megabytes(resident), megabytes(heap_in_use_bytes()));
    std::fflush(stdout);
  }

  tq720_handle* handle_ = nullptr;
  steady::time_point started_;
  std::uint64_t cycles_ = 0;
  std::map<int, double> resident_at_;
};

void start_stop_cycle(benchmark::State& state) {
  static cycled_camera camera;
  for (auto _ : state) {
    if (!camera.cycle(state)) break;
  }
  camera.report(state);
}
BENCHMARK(start_stop_cycle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
