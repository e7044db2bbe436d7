// The devpipe driver's frame path and I/O controls on a simulated VKR210,
// with the bus journal off. Prints, for 640 x 480 frames (614,428 bytes)
// from a free-running board that leaves the pixel bytes untouched, the
// driver path's frames/s and MB/s (continuous reader, copy work items,
// GET_FRAME_DATA; transfer length 65536, 6 pending reads) beside the
// single-thread memcpy MB/s of the same frame size measured in the same run
// and their ratio (goal: at least 0.9), and the frames the board dropped;
// then µs per I/O control without USB traffic, per 4-byte I2C read and
// write, and the MB/s of devpipe_write_frame alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"
#include "memcpy_rate.h"
#include "sim/vkr_board.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/handles.h"

namespace {

using namespace tq::win32;

constexpr std::uint64_t frame_bytes = 614428;  // 640 x 480
constexpr std::uint64_t buffer_bytes = frame_bytes + DEVPIPE_ESCAPE_LENGTH;
constexpr std::uint32_t transfer_length = 65536;
constexpr std::uint8_t pending_reads = 6;

DWORD control(HANDLE file, std::uint32_t code, const void* in, DWORD in_size, void* out, DWORD out_size) {
  DWORD returned = 0;
  return DeviceIoControl(file, code, const_cast<void*>(in), in_size, out, out_size, &returned, nullptr)
             ? 0
             : GetLastError();
}

// One free-running VKR210 and an open file on it, for the whole run.
struct bench_board {
  bench_board() {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    sim::vkr_board_options options;
    options.frame_rate.reset();
    options.pixels_untouched = true;
    board = std::make_shared<sim::vkr_board>(sim::vkr210_config, options);
    const std::string path = tq::usb::sim_bus::instance().plug(board);
    // Listing the class starts the driver host, which binds present boards at once.
    const GUID guid = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT;
    SetupDiDestroyDeviceInfoList(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::shared_ptr<sim::vkr_board> board;
  HANDLE file = INVALID_HANDLE_VALUE;
};

bench_board& the_board() {
  static bench_board board;
  return board;
}

void driver_frames(benchmark::State& state) {
  bench_board& b = the_board();
  if (b.file == INVALID_HANDLE_VALUE) {
    state.SkipWithError("the simulated board did not open");
    return;
  }
  std::vector<std::vector<std::uint8_t>> buffers(4, std::vector<std::uint8_t>(buffer_bytes));
  DEVPIPE_OPEN_PARAMS open{buffer_bytes, transfer_length, pending_reads, {}};
  control(b.file, DEVPIPE_IOCTL_OPEN, &open, sizeof open, nullptr, 0);
  for (auto& buffer : buffers) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(buffer.data());
    control(b.file, DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address, nullptr, 0);
  }
  const std::uint64_t dropped_before = b.board->frames_dropped();
  if (control(b.file, DEVPIPE_IOCTL_START_CAPTURE, nullptr, 0, nullptr, 0) != 0) {
    state.SkipWithError("START_CAPTURE failed");
    return;
  }
  std::uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DEVPIPE_FRAME_DATA data{};
    if (control(b.file, DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data) != 0) {
      state.SkipWithError("GET_FRAME_DATA failed");
      break;
    }
    bytes += data.total_bytes;
    control(b.file, DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &data.user_address, sizeof data.user_address, nullptr, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  control(b.file, DEVPIPE_IOCTL_STOP_CAPTURE, nullptr, 0, nullptr, 0);
  control(b.file, DEVPIPE_IOCTL_CLOSE, nullptr, 0, nullptr, 0);
  set_transport_counters(state, "driver_MB/s", bytes, seconds, frame_bytes, 200);
  state.counters["dropped"] = static_cast<double>(b.board->frames_dropped() - dropped_before);
}
BENCHMARK(driver_frames)->UseRealTime()->Unit(benchmark::kMillisecond);

void ioctl_without_usb(benchmark::State& state) {
  HANDLE file = the_board().file;
  std::uint32_t packet = 0;
  for (auto _ : state) control(file, DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet);
  state.SetLabel("GET_MAX_PACKET_SIZE");
}
BENCHMARK(ioctl_without_usb)->Unit(benchmark::kMicrosecond);

void i2c_read_4_bytes(benchmark::State& state) {
  HANDLE file = the_board().file;
  DEVPIPE_I2C_READ_PARAMS read{};
  read.length = 4;
  read.device_address = sim::vkr210_config.board_slave;
  read.register_address = sim::vkr_register::burst_mode;
  for (auto _ : state) control(file, DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read);
}
BENCHMARK(i2c_read_4_bytes)->Unit(benchmark::kMicrosecond);

void i2c_write_4_bytes(benchmark::State& state) {
  HANDLE file = the_board().file;
  DEVPIPE_I2C_WRITE_PARAMS write{};
  write.length = 4;
  write.device_address = sim::vkr210_config.board_slave;
  const std::uint8_t address[4] = {0x00, 0x04, 0x0C, 0x00};
  std::memcpy(write.register_address, address, 4);
  for (auto _ : state) control(file, DEVPIPE_IOCTL_I2C_WRITE, &write, sizeof write, nullptr, 0);
}
BENCHMARK(i2c_write_4_bytes)->Unit(benchmark::kMicrosecond);

void write_frame(benchmark::State& state) {
  std::vector<std::uint16_t> pixels(640 * 480, 0x1234);
  std::vector<std::uint8_t> out(frame_bytes);
  devpipe_frame_layout frame{};
  frame.width = 640;
  frame.height = 480;
  frame.pixels = pixels.data();
  frame.max_packet_size = 1024;
  for (auto _ : state) {
    ++frame.frame_number;
    benchmark::DoNotOptimize(devpipe_write_frame(&frame, 0, out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
  state.SetLabel("devpipe_write_frame, 640 x 480");
}
BENCHMARK(write_frame);

}  // namespace
