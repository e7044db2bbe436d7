// The camera object's hot paths, each beside the memcpy of the bytes it
// reads, measured in the same run: the raw-sample to I/Q conversion of both
// sample forms, the pass-through processor's step-list auto exposure over a
// whole 0x0F01 frame; for reference, one uncontended pass through the
// operation gate and the SPI register exports through libOpenNI2 on a
// simulated module (time, register transfers and hand-overs to the
// library's OpenNI2 threads per call), the read also run on a library
// thread, where the export is not handed over: the difference is what the
// library's own OpenNI2 threads add per property call.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "camera/compute_iq.h"
#include "camera/operation_gate.h"
#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "device/library_threads.h"
#include "per_pixel_results.h"
#include "processing/pass_through_processor.h"
#include "sim/rack.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"
#include "tq720.h"

namespace {

using tessera::bench::count_pixels;

struct frame_size {
  const char* name;
  std::size_t width, height;
};
constexpr frame_size sizes[] = {{"320x240", 320, 240}, {"640x480", 640, 480}};
constexpr std::uint32_t scanned_uid = 0x0F01;
constexpr std::uint32_t tq720a_software_id = 0x00200201;

// The seed is fixed, so every run and both sides of a ratio work on the same bytes. Each draw
// gives one byte, its low eight bits.
std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Four raw planes of one microframe, samples of `bytes_per_pixel` bytes.
struct raw_planes {
  // The four planes lie back to back in one buffer, so the memcpy row copies in one go what the
  // conversion reads through four pointers. For 640x480 and 2-byte samples a plane is 614,400
  // bytes and the buffer 2,457,600. bytes must stay declared before copy, which takes its size
  // from it; planes points into bytes, so a copied object would still refer to the original's
  // buffer.
  raw_planes(std::size_t pixels, std::uint32_t bytes_per_pixel)
      : pixels(pixels), bytes(random_bytes(4 * pixels * bytes_per_pixel)), copy(bytes.size()), i(pixels), q(pixels) {
    for (std::size_t k = 0; k < 4; ++k) planes[k] = bytes.data() + k * pixels * bytes_per_pixel;
  }
  std::size_t pixels;
  std::vector<std::uint8_t> bytes, copy;
  std::array<const std::uint8_t*, 4> planes{};
  std::vector<std::int16_t> i, q;
};

// Registration and print_summary both build their row names through these two functions. Results
// are looked up by name, so a name spelled differently on one side would only show as a dash in
// the table.
std::string iq_name(const char* form, const char* size) { return std::string("compute_iq/") + form + "/" + size; }
std::string iq_copy_name(const char* form, const char* size) { return std::string("memcpy/") + form + "/" + size; }

void register_compute_iq() {
  for (const std::uint32_t bytes_per_pixel : {2u, 4u}) {
    const char* form = bytes_per_pixel == 2 ? "2-byte" : "4-byte";
    for (const auto& size : sizes) {
      const std::size_t pixels = size.width * size.height;
      benchmark::RegisterBenchmark(iq_name(form, size.name).c_str(), [=](benchmark::State& state) {
        raw_planes raw(pixels, bytes_per_pixel);
        tessera::configuration_data_t mode;
        mode.bytes_per_pixel = bytes_per_pixel;
        const auto compute_iq = tessera::make_compute_iq_callback(mode);
        for (auto _ : state) {
          benchmark::DoNotOptimize(compute_iq(raw.planes, raw.i.data(), raw.q.data(), pixels));
          // Makes the compiler treat the written I/Q planes as read, so that it cannot drop the
          // stores; the memcpy rows need it for the same reason.
          benchmark::ClobberMemory();
        }
        count_pixels(state, pixels);
      });
      benchmark::RegisterBenchmark(iq_copy_name(form, size.name).c_str(), [=](benchmark::State& state) {
        raw_planes raw(pixels, bytes_per_pixel);
        for (auto _ : state) {
          std::memcpy(raw.copy.data(), raw.bytes.data(), raw.bytes.size());
          benchmark::ClobberMemory();
        }
        count_pixels(state, pixels);
      });
    }
  }
}

// The 0x0F01 mode as the tq720a module's configuration list holds it.
const tessera::configuration_data_t& scanned_mode() {
  // Loaded on first use and kept for the whole run, so the scan, its memcpy row and the summary
  // share one mode and the loading stays out of the timed loops. The lambda returns by value, so
  // the mode outlives the local handler.
  static const tessera::configuration_data_t mode = [] {
    tessera::tq720_configuration_handler handler("");
    const tessera::sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
      return tessera::read_sequence_meta_data_from_memory(bytes, nullptr);
    };
    handler.load_configurations(sequence_meta, {}, tq720a_software_id, nullptr);
    return handler.configuration_for_uid(scanned_uid);
  }();
  return mode;
}

std::size_t scanned_pixels() { return std::size_t{scanned_mode().native_width} * scanned_mode().native_height; }

void auto_exposure_scan(benchmark::State& state) {
  const auto& mode = scanned_mode();
  const auto frame = random_bytes(mode.payload_size);
  auto parameters = mode.auto_exposure_parameters;
  // Replaces the mode's own window by the whole frame, so that the scan's work matches the pixel
  // count it is divided by.
  parameters.roi = {0, 0, mode.native_width, mode.native_height};
  const std::vector<std::int32_t> exposures{100, 200, 400, 800};
  tessera::orla_meta_data meta;
  meta.extra_data.exposure = 200;
  tessera::pass_through_processor processor({});
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor.run_auto_exposure(mode, frame.data(), meta, parameters, exposures));
  }
  count_pixels(state, scanned_pixels());
}
BENCHMARK(auto_exposure_scan)->Unit(benchmark::kMicrosecond);

void auto_exposure_memcpy(benchmark::State& state) {
  const auto frame = random_bytes(scanned_mode().payload_size);
  std::vector<std::uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
  count_pixels(state, scanned_pixels());
}
BENCHMARK(auto_exposure_memcpy)->Unit(benchmark::kMicrosecond);

void gate_entry_and_exit(benchmark::State& state) {
  tessera::operation_gate gate;
  for (auto _ : state) {
    // The returned value lives until the end of the loop body, so one iteration covers both the
    // entry and the exit.
    const auto hold = gate.enter(tessera::operation_gate::entry::waking);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(gate_entry_and_exit);

// One tq720a camera made through the C interface on a simulated module, for
// the whole run; power steps take no real time.
struct bench_camera {
  // The clock is scaled and the module plugged in before the library starts, so that creation
  // finds a camera. If initialize fails, create is not tried; after either failure handle is null
  // and spi_calls skips its row.
  bench_camera() {
    tq::clock::set_scale(1e-6);
    uri = sim::rack::instance().plug("tq720a");
    tq720_error_details_t error{};
    if (!tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error) ||
        !tq720_create(&handle, nullptr, nullptr, nullptr, &error)) {
      std::fprintf(stderr, "no camera: %s\n", error.message);
      handle = nullptr;
    }
    tessera::log_manager::instance().set_level(spdlog::level::off);
  }
  // The handle goes before the library is shut down. Shutdown also runs when no camera was made,
  // since initialize has been called in either case.
  ~bench_camera() {
    if (handle != nullptr) tq720_destroy(handle, nullptr);
    tq720_shutdown(nullptr);
  }
  bench_camera(const bench_camera&) = delete;
  bench_camera& operator=(const bench_camera&) = delete;
  std::shared_ptr<sim::module> module() const { return sim::rack::instance().find(uri); }

  std::string uri;
  tq720_handle* handle = nullptr;
};

// Made by the first SPI benchmark, ended before the program ends.
std::unique_ptr<bench_camera> camera_in_use;

// Created on first use, so a run without SPI rows neither scales the clock nor starts the library.
// There is no lock, because the SPI rows run one after another.
bench_camera& the_camera() {
  if (!camera_in_use) camera_in_use = std::make_unique<bench_camera>();
  return *camera_in_use;
}

// Real microseconds per call of the SPI rows, by row.
std::map<std::string, double> us_per_call;

// Runs `call` per iteration and reports the module's register transfers per
// call.
template <typename Call>
void spi_calls(benchmark::State& state, const char* row, Call call) {
  auto& camera = the_camera();
  if (camera.handle == nullptr) {
    state.SkipWithError("no camera");
    return;
  }
  auto module = camera.module();
  // The SPI rows share one camera, so whatever its creation or an earlier row left in the journal
  // must go before counting starts.
  module->journal().clear();
  std::size_t transfers = 0;
  const auto hand_overs_before = tessera::library_hand_overs();
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!call(camera.handle)) {
      state.SkipWithError("SPI access failed");
      break;
    }
    // Keeps the journal from growing with the iteration count, with the clearing left out of the
    // benchmark's time. At one transfer per call, 10,000 calls would be emptied twice here (8,192
    // transfers) and the 1,808 left over added after the loop, which kAvgIterations then turns
    // into 1 per call.
    if (module->journal().transfer_count() >= 4096) {
      state.PauseTiming();
      transfers += module->journal().transfer_count();
      module->journal().clear();
      state.ResumeTiming();
    }
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - began;
  // The benchmark library may call this function several times while it settles the iteration
  // count; each call overwrites the entry, so the summary shows the last one. This is wall time
  // over the whole loop, pauses included.
  us_per_call[row] = elapsed.count() / static_cast<double>(state.iterations());
  transfers += module->journal().transfer_count();
  state.counters["transfers"] = benchmark::Counter(static_cast<double>(transfers), benchmark::Counter::kAvgIterations);
  state.counters["hand_overs"] = benchmark::Counter(
      static_cast<double>(tessera::library_hand_overs() - hand_overs_before), benchmark::Counter::kAvgIterations);
}

void set_spi_register(benchmark::State& state) {
  spi_calls(state, "set_spi_register",
            [](tq720_handle* handle) { return tq720_set_spi_register(handle, 0x20, 1, 0xBEEF, 2, nullptr); });
}
BENCHMARK(set_spi_register)->Unit(benchmark::kMicrosecond);

// The row name is a parameter because two benchmarks share this loop: print_summary finds their
// times in us_per_call by these exact strings and subtracts one from the other.
void read_spi_register(benchmark::State& state, const char* row) {
  spi_calls(state, row, [](tq720_handle* handle) {
    std::uint32_t value = 0;
    return tq720_get_spi_register(handle, 0x80 | 0x20, 1, &value, 2, nullptr);
  });
}

void get_spi_register(benchmark::State& state) { read_spi_register(state, "get_spi_register"); }
BENCHMARK(get_spi_register)->Unit(benchmark::kMicrosecond);

// The same loop on a library thread (the benchmark thread waits meanwhile).
void get_spi_register_on_library_thread(benchmark::State& state) {
  tessera::run_on_library_thread([&] { read_spi_register(state, "get_spi_register_on_library_thread"); });
}
BENCHMARK(get_spi_register_on_library_thread)->Unit(benchmark::kMicrosecond);

void print_ratio(const char* what, const double* measured, const double* copied, double goal) {
  // A benchmark that was not selected for the run has no result, so its line is kept but shows a
  // dash.
  if (measured == nullptr || copied == nullptr) {
    std::printf("%-34s %12s\n", what, "-");
    return;
  }
  const double ratio = *measured / *copied;
  std::printf("%-34s %10.3f ns/px %10.3f ns/px %8.2fx   goal <= %.0fx: %s\n", what, *measured, *copied, ratio, goal,
              ratio <= goal ? "met" : "MISSED");
}

void print_summary(const tessera::bench::per_pixel_results& results) {
  std::printf("\n%-34s %16s %16s %9s\n", "", "measured", "memcpy", "ratio");
  for (const auto& [form, goal] : {std::pair{"2-byte", 2.0}, std::pair{"4-byte", 4.0}}) {
    for (const auto& size : sizes) {
      const std::string what = std::string("compute_iq_callback ") + form + " " + size.name;
      print_ratio(what.c_str(), results.find(iq_name(form, size.name)), results.find(iq_copy_name(form, size.name)),
                  goal);
    }
  }
  const double* scan = results.find("auto_exposure_scan");
  print_ratio("pass-through auto exposure 0x0F01", scan, results.find("auto_exposure_memcpy"), 6.0);
  const auto& mode = scanned_mode();
  // A real rate of zero or less gives way to the user rate; if that is not positive either, the
  // frame-period line is left out.
  const float rate = mode.real_frame_rate > 0 ? mode.real_frame_rate : mode.user_frame_rate;
  if (scan != nullptr && rate > 0) {
    // Nanoseconds per pixel become seconds per frame, and times the rate the share of a frame
    // period. For example, 1 ns/px over 640x480 pixels is 0.307 ms, which at 30 fps is 0.92 % of
    // the period.
    const double scan_seconds = *scan * 1e-9 * static_cast<double>(scanned_pixels());
    std::printf("  the scan takes %.3f%% of the mode's frame period (%.1f fps, %ux%u, %llu payload bytes)\n",
                100.0 * scan_seconds * rate, static_cast<double>(rate), mode.native_width, mode.native_height,
                static_cast<unsigned long long>(mode.payload_size));
  }
  const auto caller = us_per_call.find("get_spi_register");
  const auto library = us_per_call.find("get_spi_register_on_library_thread");
  if (caller != us_per_call.end() && library != us_per_call.end()) {
    std::printf("get_spi_register %.1f us per call, %.1f us on a library thread: the OpenNI2 threads add %.1f us\n",
                caller->second, library->second, caller->second - library->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_compute_iq();
  const int result = tessera::bench::run_with_summary({argv, argv + argc}, print_summary);
  // Ends the camera while main is still running. Left to the destruction of globals, it could call
  // into the library, the rack or the log manager after their own static objects are gone.
  camera_in_use.reset();
  return result;
}
