// The whole VKR210 stack: OpenNI2 -> libVKR210.so.0 -> client library ->
// driver host -> a free-running simulated board, journal off. 640 x 480
// 16-bit in receive modes 2 (the board's buffer itself, goal at least 0.8 x
// memcpy) and 0 (one copy more, goal 0.4 x) with the board leaving the
// pixels untouched, and a two-channel line-layout frame sorted in mode 3
// (goal 0.3 x). The VKR610 case: OpenNI2 -> libVKR610.so.0 -> the MPSoC
// client library -> driver host -> a VKR610 carrying a tq720a module whose
// sensor is started in 0x0F01 (one part a frame) as the camera library
// starts it, its parts sorted in mode 3 (goal 0.3 x), with the project
// clock sped up so the module always has a part ready. Each case prints
// frames/s, MB/s delivered, memcpy MB/s of the same frame size measured in
// the same run, their ratio and the frames dropped (frame numbers the board
// made that never reached OpenNI2). One iteration is one frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "../kernel/tests/driver_fixture.h"
#include "frame_delivery.h"
#include "sim/host_commands.h"
#include "sim/make_module.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/usb/sim_bus.h"
#include "vocabulary/capture_ids.h"

#include <OniCAPI.h>

namespace {

// The carried module's mode: VGA, one part a frame.
constexpr std::uint32_t kModuleMode = 0x0F01;

// One board of a driver build on the bus, OpenNI2 started, the board opened
// with an icf and its stream created in a receive mode.
class bench_stack {
 public:
  bench_stack(std::shared_ptr<sim::vkr_board> board, const devpipe_test::driver_build& build, const char* icf,
              std::uint32_t mode)
      : board_(std::move(board)), guid_(build.guid) {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    path_ = devpipe_test::plug_and_wait(board_, guid_);
    // A carried module streams once its sensor is started, as the camera
    // library starts it.
    if (board_->carried_module() && !sim::host::start_streaming(*board_->carried_module(), kModuleMode)) return;
    ok_ = oniInitialize(ONI_API_VERSION) == ONI_STATUS_OK && oniDeviceOpen(path_.c_str(), &device_) == ONI_STATUS_OK &&
          (icf == nullptr ||
           oniDeviceSetProperty(device_, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof(icf)) == ONI_STATUS_OK) &&
          oniDeviceCreateStream(device_, ONI_SENSOR_COLOR, &stream_) == ONI_STATUS_OK &&
          oniStreamSetProperty(stream_, STREAM_PROPERTY_RECEIVE_FRAME_MODE, &mode, sizeof(mode)) == ONI_STATUS_OK &&
          oniStreamStart(stream_) == ONI_STATUS_OK;
  }
  ~bench_stack() {
    if (stream_ != nullptr) {
      oniStreamStop(stream_);
      oniStreamDestroy(stream_);
    }
    if (device_ != nullptr) oniDeviceClose(device_);
    oniShutdown();
    devpipe_test::unplug_and_wait(path_, guid_);
    tq::usb::sim_bus::instance().journal().set_enabled(true);
  }
  bool ok() const { return ok_; }

  // The next frame's data size and index; 0 bytes when none came.
  std::pair<int, int> read() {
    int ready = -1;
    OniFrame* frame = nullptr;
    if (oniWaitForAnyStream(&stream_, 1, &ready, 5000) != ONI_STATUS_OK ||
        oniStreamReadFrame(stream_, &frame) != ONI_STATUS_OK) {
      return {0, 0};
    }
    const std::pair<int, int> result{frame->dataSize, frame->frameIndex};
    oniFrameRelease(frame);
    return result;
  }

 private:
  std::shared_ptr<sim::vkr_board> board_;
  tq::win32::GUID guid_;
  std::string path_;
  OniDeviceHandle device_ = nullptr;
  OniStreamHandle stream_ = nullptr;
  bool ok_ = false;
};

// Opened and started at the project clock's speed, measured at
// `measuring_clock` (real seconds per project second) when given.
void run_case(benchmark::State& state, std::shared_ptr<sim::vkr_board> board, const devpipe_test::driver_build& build,
              const char* icf, std::uint32_t mode, std::optional<double> measuring_clock = {}) {
  bench_stack stack(std::move(board), build, icf, mode);
  if (!stack.ok()) {
    state.SkipWithError(oniGetExtendedError());
    return;
  }
  const tq::clock::scoped_scale clock(measuring_clock.value_or(tq::clock::scale()));
  measure_frame_delivery(state, [&stack] { return stack.read(); });
}

// A free-running VKR210 in the given frame source.
void run_vkr210_case(benchmark::State& state, sim::vkr_board_options options, const char* icf, std::uint32_t mode) {
  options.frame_rate.reset();
  run_case(state, std::make_shared<sim::vkr_board>(sim::vkr210_config, options), devpipe_test::driver_builds()[0],
           icf, mode);
}

sim::vkr_board_options untouched_640x480() {
  sim::vkr_board_options options;
  options.pixels_untouched = true;
  return options;
}

// Framed lines, as mode 3 expects: it strips the framing words of each line.
sim::vkr_board_options two_channel_layout() {
  sim::vkr_board_options options;
  options.line_layout = sim::line_layout_options{.packet_framing = true, .header_kind = 0};
  options.layout_channels = 2;
  return options;
}

void BM_vkr210_mode2_640x480(benchmark::State& state) {
  run_vkr210_case(state, untouched_640x480(), "VKR210/VKR210_640x480_GRAY16.icf", 2);
}
void BM_vkr210_mode0_640x480(benchmark::State& state) {
  run_vkr210_case(state, untouched_640x480(), "VKR210/VKR210_640x480_GRAY16.icf", 0);
}
void BM_vkr210_mode3_two_channel_layout(benchmark::State& state) {
  run_vkr210_case(state, two_channel_layout(), "VKR210/VKR210_LineLayout_2ch.icf", 3);
}

// The module makes parts on the project clock: sped up a thousandfold once
// streaming, it has one ready whenever the host reads. Not before: the
// driver's first-frame probe waits on the same clock. No icf, mode 3, as the
// camera library streams.
void BM_vkr610_tq720a_0x0F01_mode3(benchmark::State& state) {
  run_case(state,
           std::make_shared<sim::vkr_board>(sim::vkr610_config, sim::vkr_board_options{}, sim::make_module("tq720a")),
           devpipe_test::driver_builds()[1], nullptr, 3, 0.001);
}

BENCHMARK(BM_vkr210_mode2_640x480)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vkr210_mode0_640x480)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vkr210_mode3_two_channel_layout)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vkr610_tq720a_0x0F01_mode3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
