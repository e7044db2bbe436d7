// Streaming on simulated modules with the clock scaled so the module is
// unpaced, per mode: bytes per second of memcpy of the mode's parts, of the
// same parts read straight from libOpenNI2, and of frames through
// tq720_get_last_frame, each as a fraction of the memcpy row (of_memcpy) and
// the last also of the libOpenNI2 row (of_openni2); allocations per steady
// frame on the calling thread and on the reading thread. Then, at the mode's
// own rate, the latency from the module raising a frame's last part to
// tq720_get_last_frame returning it, as fractions of the frame period, and
// the tap-offset estimate at 640x480. Last, the cost the library's own
// OpenNI2 threads add: one OpenNI2 call made in place and handed to a
// library thread from the calling one, beside each mode's frame path as a
// fraction of the libOpenNI2 reads (of_openni2; the frame calls hand nothing
// over, the reading thread being a library thread).

#include <OniCAPI.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "camera/tap_offset.h"
#include "device/library_threads.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"
#include "tq720.h"

namespace {

thread_local std::uint64_t thread_allocations = 0;
// The simulated module's own thread builds frames; its allocations are the
// source's, not the reader's, and are left out.
thread_local bool module_thread = false;
std::atomic<std::uint64_t> all_allocations{0};

}  // namespace

// Out of line, so that the compiler does not pair the malloc and free inside
// them with the new and delete of their callers.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (!module_thread) {
    ++thread_allocations;
    all_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using steady = std::chrono::steady_clock;

// Real seconds per project second while unpaced: a frame period is a fraction
// of a millisecond, faster than the module builds frames, while the part
// time-out (100 ms real) still outlasts building one on a loaded machine.
constexpr double unpaced_scale = 1e-2;
constexpr int warm_up_frames = 5;

struct streamed_mode {
  const char* family;
  std::uint32_t uid;
};
constexpr streamed_mode modes[] = {{"tq720a", 0x0F01}, {"tq280", 0xEE01}, {"tq720a", 0x0F02}};

std::string row_name(const char* row, const streamed_mode& mode) {
  char uid[8];
  std::snprintf(uid, sizeof uid, "%04X", mode.uid);
  return std::string(row) + "/0x" + uid;
}

// Bytes per second of the rows already run, by mode and row.
std::map<std::pair<std::uint32_t, std::string>, double> rates;

void report_rate(benchmark::State& state, const streamed_mode& mode, const char* row, double bytes,
                 steady::duration elapsed) {
  const double rate = bytes / std::chrono::duration<double>(elapsed).count();
  rates[{mode.uid, row}] = rate;
  state.counters["bytes_per_s"] = rate;
  state.counters["of_memcpy"] = rate / rates[{mode.uid, "memcpy"}];
}

// Allocations per frame on the calling thread and on the other threads but
// the module's (the collector's reading thread, when there is one), counted
// from its making; the module's thread is marked by a frame listener.
class allocation_count {
 public:
  explicit allocation_count(sim::module& module)
      : module_(module), listener_(module.add_frame_listener([](const sim::frame_part&) { module_thread = true; })) {}
  ~allocation_count() { module_.remove_frame_listener(listener_); }
  allocation_count(const allocation_count&) = delete;
  allocation_count& operator=(const allocation_count&) = delete;

  void start() {
    own_ = thread_allocations;
    all_ = all_allocations.load();
  }
  void report(benchmark::State& state, std::uint64_t frames) const {
    const auto own_now = thread_allocations - own_;
    const auto others = all_allocations.load() - all_ - own_now;
    state.counters["allocs_caller"] = static_cast<double>(own_now) / static_cast<double>(frames);
    state.counters["allocs_reader"] = static_cast<double>(others) / static_cast<double>(frames);
  }

 private:
  sim::module& module_;
  std::uint64_t listener_;
  std::uint64_t own_ = 0, all_ = 0;
};

void memcpy_row(benchmark::State& state, streamed_mode mode) {
  const std::size_t part = sim::find_mode(mode.family, mode.uid)->part_bytes();
  std::mt19937 rng(3);
  std::vector<std::vector<std::uint8_t>> ring(8, std::vector<std::uint8_t>(part));
  for (auto& buffer : ring)
    std::generate(buffer.begin(), buffer.end(), [&] { return static_cast<std::uint8_t>(rng()); });
  std::vector<std::uint8_t> payload(part);
  std::size_t next = 0;
  const auto began = steady::now();
  for (auto _ : state) {
    std::memcpy(payload.data(), ring[next].data(), part);
    next = (next + 1) % ring.size();
    benchmark::ClobberMemory();
  }
  report_rate(state, mode, "memcpy", static_cast<double>(part) * static_cast<double>(state.iterations()),
              steady::now() - began);
}

void openni2_row(benchmark::State& state, streamed_mode mode) {
  const tq::clock::scoped_scale unpaced(unpaced_scale);
  const std::string uri = sim::rack::instance().plug(mode.family);
  OniDeviceHandle device = nullptr;
  OniStreamHandle stream = nullptr;
  if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK || oniDeviceOpen(uri.c_str(), &device) != ONI_STATUS_OK ||
      oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream) != ONI_STATUS_OK ||
      !sim::host::start_streaming(*sim::rack::instance().find(uri), mode.uid) ||
      oniStreamStart(stream) != ONI_STATUS_OK) {
    state.SkipWithError("no stream");
  } else {
    std::vector<std::uint8_t> payload(sim::find_mode(mode.family, mode.uid)->part_bytes());
    const auto read_part = [&] {
      int ready = -1;
      if (oniWaitForAnyStream(&stream, 1, &ready, 1000) != ONI_STATUS_OK) return 0;
      OniFrame* frame = nullptr;
      if (oniStreamReadFrame(stream, &frame) != ONI_STATUS_OK) return 0;
      const int size = std::min<int>(frame->dataSize, static_cast<int>(payload.size()));
      std::memcpy(payload.data(), frame->data, static_cast<std::size_t>(size));
      oniFrameRelease(frame);
      return size;
    };
    allocation_count allocations(*sim::rack::instance().find(uri));
    for (int i = 0; i < warm_up_frames; ++i) read_part();
    double bytes = 0;
    allocations.start();
    const auto began = steady::now();
    for (auto _ : state) bytes += read_part();
    const auto elapsed = steady::now() - began;
    allocations.report(state, state.iterations());
    report_rate(state, mode, "openni2", bytes, elapsed);
  }
  if (stream != nullptr) oniStreamDestroy(stream);
  if (device != nullptr) oniDeviceClose(device);
  oniShutdown();
  sim::rack::instance().unplug(uri);
}

// A camera through the C interface on a module of its own, streaming the mode
// with the raw-frame processor.
struct streaming_camera {
  explicit streaming_camera(const streamed_mode& mode) : uri(sim::rack::instance().plug(mode.family)) {
    tq720_error_details_t error{};
    if (!tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error) ||
        !tq720_create(&handle, nullptr, nullptr, nullptr, &error) || !tq720_set_property(handle, 8, 0, &error) ||
        !tq720_set_configuration_uid(handle, mode.uid, &error) || !tq720_start(handle, &error)) {
      std::fprintf(stderr, "no streaming camera: %s\n", error.message);
    } else {
      streaming = true;
    }
  }
  ~streaming_camera() {
    if (handle != nullptr) tq720_destroy(handle, nullptr);
    tq720_shutdown(nullptr);
    sim::rack::instance().unplug(uri);
  }
  streaming_camera(const streaming_camera&) = delete;
  streaming_camera& operator=(const streaming_camera&) = delete;
  // The next frame, or null with the call's error record in `failure`.
  const tq720_frame_t* next() {
    const tq720_frame_t* frame = nullptr;
    tq720_error_details_t error{};
    if (tq720_get_last_frame(handle, &frame, -1, &error)) return frame;
    failure = "frame call failed: " + std::to_string(error.code) + " " + error.message;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return nullptr;
  }

  std::string uri;
  tq720_handle* handle = nullptr;
  bool streaming = false;
  std::string failure;  // of the last frame call that failed
};

void get_last_frame_row(benchmark::State& state, streamed_mode mode) {
  const tq::clock::scoped_scale unpaced(unpaced_scale);
  streaming_camera camera(mode);
  if (!camera.streaming) {
    state.SkipWithError("no streaming camera");
    return;
  }
  allocation_count allocations(*sim::rack::instance().find(camera.uri));
  for (int i = 0; i < warm_up_frames; ++i) camera.next();
  double bytes = 0;
  allocations.start();
  const auto began = steady::now();
  for (auto _ : state) {
    const tq720_frame_t* frame = camera.next();
    if (frame == nullptr) {
      state.SkipWithError(camera.failure.c_str());
      break;
    }
    bytes += static_cast<double>(frame->raw_size);
  }
  const auto elapsed = steady::now() - began;
  allocations.report(state, state.iterations());
  report_rate(state, mode, "get_last_frame", bytes, elapsed);
  state.counters["of_openni2"] = rates[{mode.uid, "get_last_frame"}] / rates[{mode.uid, "openni2"}];
}

// When each frame's last part was raised, found by any of its parts'
// timestamps, and the newest frame complete so far.
class part_times {
 public:
  explicit part_times(sim::module& module) : module_(module) {
    id_ = module_.add_frame_listener([this](const sim::frame_part& part) {
      const auto raised = steady::now();
      std::lock_guard lock(mutex_);
      frame_of_[part.timestamp_us] = part.frame_index;
      if (part.part_index + 1 == part.parts_per_frame) {
        last_part_[part.frame_index] = raised;
        newest_ = static_cast<std::int64_t>(part.frame_index);
      }
    });
  }
  ~part_times() { module_.remove_frame_listener(id_); }
  part_times(const part_times&) = delete;
  part_times& operator=(const part_times&) = delete;

  struct seen {
    double latency_us;
    std::int64_t frames_behind;
  };
  std::optional<seen> returned(std::uint64_t timestamp, steady::time_point at) {
    std::lock_guard lock(mutex_);
    const auto frame = frame_of_.find(timestamp);
    if (frame == frame_of_.end()) return std::nullopt;
    const auto raised = last_part_.find(frame->second);
    if (raised == last_part_.end()) return std::nullopt;
    return seen{std::chrono::duration<double, std::micro>(at - raised->second).count(),
                newest_ - static_cast<std::int64_t>(frame->second)};
  }

 private:
  sim::module& module_;
  std::uint64_t id_ = 0;
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> frame_of_;
  std::map<std::uint64_t, steady::time_point> last_part_;
  std::int64_t newest_ = -1;
};

// Sets the clock's scale when it goes.
struct scale_at_exit {
  double scale;
  ~scale_at_exit() { tq::clock::set_scale(scale); }
};

void latency_row(benchmark::State& state, streamed_mode mode) {
  // Made and destroyed on a fast clock, measured at the mode's own rate.
  const tq::clock::scoped_scale restored(unpaced_scale);
  streaming_camera camera(mode);
  const scale_at_exit fast_again{unpaced_scale};
  tq::clock::set_scale(1.0);
  if (!camera.streaming) {
    state.SkipWithError("no streaming camera");
    return;
  }
  const double period_us = 1e6 / sim::find_mode(mode.family, mode.uid)->frame_rate;
  part_times times(*sim::rack::instance().find(camera.uri));
  for (int i = 0; i < warm_up_frames; ++i) camera.next();
  std::vector<double> latencies;
  std::int64_t older = 0, unmatched = 0;
  for (auto _ : state) {
    const tq720_frame_t* frame = camera.next();
    const auto at = steady::now();
    if (frame == nullptr) {
      state.SkipWithError(camera.failure.c_str());
      break;
    }
    const auto seen = times.returned(frame->timestamp, at);
    if (!seen) {
      ++unmatched;
      continue;
    }
    latencies.push_back(seen->latency_us);
    if (seen->frames_behind > 1) ++older;
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  const auto at_fraction = [&](double f) { return latencies[static_cast<std::size_t>(f * (latencies.size() - 1))]; };
  state.counters["median_of_period"] = at_fraction(0.5) / period_us;
  state.counters["p99_of_period"] = at_fraction(0.99) / period_us;
  state.counters["older_than_one_before"] = static_cast<double>(older);
  state.counters["unmatched"] = static_cast<double>(unmatched);
}

void tap_offset_estimate(benchmark::State& state) {
  const tessera::tap_offset_geometry geometry{
      .native_width = 640, .native_height = 480, .bytes_per_pixel = 4, .lines_to_skip = 2};
  std::mt19937 rng(5);
  std::vector<std::uint8_t> payload(4 * (480 + 2) * 640 * 4);
  std::generate(payload.begin(), payload.end(), [&] { return static_cast<std::uint8_t>(rng()); });
  for (auto _ : state) benchmark::DoNotOptimize(tessera::estimate_tap_offset(payload, geometry));
}
BENCHMARK(tap_offset_estimate)->Unit(benchmark::kMicrosecond);

// Nanoseconds per call of `call` over `calls` calls.
template <typename Call>
double ns_per_call(int calls, Call&& call) {
  const auto began = steady::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::nano>(steady::now() - began).count() / calls;
}

// A device property read through libOpenNI2 in place and handed to a library
// thread; after the frame rows, so their ratios stand beside it.
void openni2_thread_row(benchmark::State& state) {
  const std::string uri = sim::rack::instance().plug("tq720a");
  OniDeviceHandle device = nullptr;
  if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK || oniDeviceOpen(uri.c_str(), &device) != ONI_STATUS_OK) {
    state.SkipWithError("no device");
  } else {
    const auto read_version = [device] {
      OniVersion version{};
      int size = sizeof(version);
      return oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size);
    };
    constexpr int calls = 2000;
    double in_place = 0, handed_over = 0;
    for (auto _ : state) {
      in_place += ns_per_call(calls, read_version);
      handed_over += ns_per_call(calls, [&] { return tessera::library_call(read_version); });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["in_place_ns"] = in_place / runs;
    state.counters["handed_over_ns"] = handed_over / runs;
    state.counters["added_ns_per_call"] = (handed_over - in_place) / runs;
    for (const auto& mode : modes) {
      const auto frames = rates.find({mode.uid, "get_last_frame"});
      const auto reads = rates.find({mode.uid, "openni2"});
      if (frames != rates.end() && reads != rates.end()) {
        state.counters[row_name("of_openni2", mode)] = frames->second / reads->second;
      }
    }
  }
  if (device != nullptr) oniDeviceClose(device);
  oniShutdown();
  sim::rack::instance().unplug(uri);
}

// All rows of one mode in order, so each can be put beside the ones before.
const bool registered = [] {
  tessera::log_manager::instance().set_level(spdlog::level::off);
  for (const auto& mode : modes) {
    benchmark::RegisterBenchmark(row_name("memcpy", mode).c_str(), memcpy_row, mode);
    benchmark::RegisterBenchmark(row_name("openni2", mode).c_str(), openni2_row, mode)->Iterations(400);
    benchmark::RegisterBenchmark(row_name("get_last_frame", mode).c_str(), get_last_frame_row, mode)->Iterations(400);
  }
  benchmark::RegisterBenchmark("openni2_thread", openni2_thread_row)->Iterations(5);
  for (const auto& mode : modes) {
    benchmark::RegisterBenchmark(row_name("latency", mode).c_str(), latency_row, mode)->Iterations(90);
  }
  return true;
}();

}  // namespace
