// The client library against a free-running simulated VKR210 whose frames
// cost the host nothing (pixels_untouched), journal off, with the capture
// drivers' settings (transfer length 65536, 6 pending reads) and a small
// pool the callback re-posts at once: frames/s, MB/s into caller buffers,
// memcpy MB/s of the same frame size measured in the same run, their ratio
// (goal: at least 0.9) and frames missing; then I2C write and read round
// trips of 4 bytes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "../usbclient/tests/library_fixture.h"

namespace {

using devpipe_api_test::api;

// One board of a geometry on the bus, the library loaded and index 0 open.
class bench_board {
 public:
  // The member order does not matter for set-up here, but the step order does: the journal is off
  // before the board is plugged in, and the interface path from the plug must exist before index 0
  // is opened.
  bench_board(std::uint16_t width, std::uint16_t height) : library_(devpipe_api_test::library_builds()[0]) {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    sim::vkr_board_options options;
    options.width = width;
    options.height = height;
    options.frame_rate.reset();
    options.pixels_untouched = true;
    const auto& driver = devpipe_test::driver_builds()[0];
    board_ = std::make_shared<sim::vkr_board>(*driver.board, options);
    path_ = devpipe_test::plug_and_wait(board_, driver.guid);
    // The open is tried only when the library loaded, so ok_ is false if either step fails.
    // Widening the width to 64 bits first makes the pixel count a 64-bit product, 307,200 for 640
    // x 480.
    ok_ = library_.loaded() && dp().open(0, std::uint64_t{width} * height, nullptr, nullptr, 65536, 6, 0, 0) == 0;
  }
  // Teardown runs against the order of set-up: the library closes its index and is unloaded while
  // the board is still plugged in, then the board goes. The journal belongs to a bus shared by the
  // whole process, so it is switched back on last.
  ~bench_board() {
    if (library_.loaded()) dp().close(0);
    library_.unload();
    devpipe_test::unplug_and_wait(path_, devpipe_test::driver_builds()[0].guid);
    tq::usb::sim_bus::instance().journal().set_enabled(true);
  }
  bool ok() const { return ok_; }
  const api& dp() const { return library_.calls(); }
  std::uint16_t slave() const { return board_->config().board_slave; }

 private:
  devpipe_api_test::staged_library library_;
  std::shared_ptr<sim::vkr_board> board_;
  std::string path_;
  bool ok_ = false;
};

// Counts frames in the callback, fetching and re-posting each at once.
struct stream_counter {
  const api* dp;
  // Guards the counts below, which the callback writes and the benchmark loop reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  std::uint64_t missing = 0;
  std::uint32_t last_number = 0;
  bool first = true;
};

void count_frame(std::uint32_t result, void* user) {
  auto* counter = static_cast<stream_counter*>(user);
  if (result != 0) return;
  void* buffer = nullptr;
  std::uint64_t pixels = 0;
  if (counter->dp->get_frame_data(0, &buffer, &pixels) != 0) return;
  devpipe_frame_header header;
  std::memcpy(&header, buffer, sizeof header);
  // The header was copied out first because the buffer may be refilled once it is posted again.
  // Posting before taking the lock keeps the buffer from waiting on the benchmark thread.
  counter->dp->put_frame_buffer(0, buffer);
  std::lock_guard lock(counter->mutex);
  // A gap counts the numbers skipped: after frame 7, frame 10 adds 10 - 7 - 1 = 2. The first frame
  // only sets the starting number.
  if (!counter->first && header.frame_number > counter->last_number + 1) {
    counter->missing += header.frame_number - counter->last_number - 1;
  }
  // The number only moves forward, so a callback that comes late with an older frame does not make
  // the next gap look larger.
  if (counter->first || header.frame_number > counter->last_number) counter->last_number = header.frame_number;
  counter->first = false;
  ++counter->frames;
  counter->bytes += devpipe_frame_length(pixels);
  counter->changed.notify_all();
}

// Needs a size above zero, since the loop takes an index modulo it. Both vectors are filled before
// the clock starts, so first-touch page costs stay out of the rate.
double memcpy_bytes_per_second(std::size_t size) {
  std::vector<std::uint8_t> from(size, 1), to(size);
  const int repeats = 50;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    // Changing a source byte each pass, with the two barriers below, keeps the compiler from
    // merging or dropping the copies.
    from[static_cast<std::size_t>(i) % size] = static_cast<std::uint8_t>(i);
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return repeats * static_cast<double>(size) / seconds;
}

void BM_stream(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const auto height = static_cast<std::uint16_t>(state.range(1));
  bench_board board(width, height);
  if (!board.ok()) {
    state.SkipWithError("the library or the board did not open");
    return;
  }
  const std::size_t frame_bytes = devpipe_frame_length(std::uint64_t{width} * height);
  const double memcpy_rate = memcpy_bytes_per_second(frame_bytes);
  std::vector<std::vector<std::uint8_t>> pool(4, std::vector<std::uint8_t>(board.dp().get_frame_buffer_size(0)));
  // Posted before the capture starts, so the first frames have buffers to land in. The pool is not
  // resized afterwards, which keeps these pointers valid.
  for (auto& buffer : pool) board.dp().put_frame_buffer(0, buffer.data());
  stream_counter counter;
  counter.dp = &board.dp();
  if (board.dp().start_capture(0, count_frame, &counter) != 0) {
    state.SkipWithError("start failed");
    return;
  }
  std::uint64_t seen = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::unique_lock lock(counter.mutex);
    // One wake-up can cover several frames: if frames goes from 5 to 8, seen becomes 8 after one
    // iteration. The rates below therefore use the callback's counts, not the iteration count.
    counter.changed.wait(lock, [&] { return counter.frames > seen; });
    seen = counter.frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  board.dp().stop_capture(0);
  std::lock_guard lock(counter.mutex);
  const double rate = counter.bytes / seconds;
  state.counters["frames_per_s"] = counter.frames / seconds;
  state.counters["MB_per_s"] = rate / 1e6;
  state.counters["memcpy_MB_per_s"] = memcpy_rate / 1e6;
  state.counters["of_memcpy"] = rate / memcpy_rate;
  state.counters["missing"] = static_cast<double>(counter.missing);
}
BENCHMARK(BM_stream)->Args({640, 480})->Args({1280, 960})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_i2c(benchmark::State& state) {
  const bool reading = state.range(0) != 0;
  // No capture is started here, so the frame size plays no part in the round trips.
  bench_board board(64, 8);
  if (!board.ok()) {
    state.SkipWithError("the library or the board did not open");
    return;
  }
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    // Zero means success for both calls. A read overwrites the same four bytes that a write sends.
    const std::uint32_t result = reading ? board.dp().i2c_read(0, board.slave(), 0x0100, bytes, 4, 100)
                                         : board.dp().i2c_write(0, board.slave(), 0x0100, bytes, 4);
    if (result != 0) {
      state.SkipWithError("I2C failed");
      break;
    }
  }
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_i2c)->Arg(0)->Arg(1)->ArgNames({"read"})->UseRealTime();

}  // namespace
