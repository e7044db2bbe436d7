// The KITE transport on a simulated KITE2, with the bus journal off. Prints
// the MB/s of SeqBulkRead for 1920 x 1080 x 2 frames from a free-running
// board that leaves the pixel bytes untouched, beside the single-thread
// memcpy MB/s of the same size measured in the same run and their ratio
// (goal: at least 0.9, the transport adding no copy of its own); the µs per
// FPGA record and per fetch; the backend opens per 1000 transfers without
// and with an open reference held across them (goal: 1 with); and the
// records sent for a 4-page DVI image by bytes and by bulk (counts, not
// times; the journal is on only while they are counted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kite1usb/BoardModule.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/USBModule.h"
#include "journal_count.h"
#include "memcpy_rate.h"
#include "sim/kite_board.h"
#include "tq/usb/sim_bus.h"

namespace {

constexpr std::uint16_t width = 1920;
constexpr std::uint16_t height = 1080;
constexpr std::int32_t frame_bytes = width * height * 2;
constexpr std::uint32_t timeout_ms = 1000;
constexpr int transfers_counted = 1000;
constexpr std::uint8_t set_configuration = 0x09;  // one per backend open

tq::usb::sim_bus& bus() { return tq::usb::sim_bus::instance(); }

// One free-running KITE2 and a transport on it, for the whole run.
struct bench_board {
  bench_board() {
    bus().journal().set_enabled(false);
    sim::kite_board_options options;
    options.serial = "KITEBENCH";
    options.width = width;
    options.height = height;
    options.frame_rate.reset();
    options.pixels_untouched = true;
    board = std::make_shared<sim::kite_board>(options);
    path = bus().plug(board);
    opened = usb.SelectDevicePath(path);
  }
  std::shared_ptr<sim::kite_board> board;
  std::string path;
  CUSBModule usb;
  bool opened = false;
};

bench_board& the_board() {
  static bench_board board;
  return board;
}

void seq_bulk_read(benchmark::State& state) {
  bench_board& b = the_board();
  if (!b.opened) {
    state.SkipWithError("the simulated board did not open");
    return;
  }
  std::vector<std::uint8_t> frame(frame_bytes);
  b.usb.AddOpenRef();  // as a grabber holds the device while it reads
  b.usb.WriteFPGA(sim::kite_command::capture_control, sim::kite_capture::continuous, 0, 0, 0, nullptr);
  std::uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!b.usb.SeqBulkRead(frame.data(), frame_bytes, timeout_ms)) {
      state.SkipWithError("SeqBulkRead failed");
      break;
    }
    bytes += frame_bytes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  b.usb.WriteFPGA(sim::kite_command::capture_control, sim::kite_capture::stop, 0, 0, 0, nullptr);
  b.usb.ReleaseOpenRef();
  set_transport_counters(state, "transport_MB/s", bytes, seconds, frame_bytes, 100);
  state.SetLabel("1920 x 1080 x 2");
}
BENCHMARK(seq_bulk_read)->UseRealTime()->Unit(benchmark::kMillisecond);

void fpga_record(benchmark::State& state) {
  bench_board& b = the_board();
  b.usb.AddOpenRef();
  for (auto _ : state) b.usb.WriteFPGA(sim::kite_command::select_fpga_address, 0, 0, 0, 0, nullptr);
  b.usb.ReleaseOpenRef();
  state.SetLabel("WriteFPGA {0x38, 0}");
}
BENCHMARK(fpga_record)->Unit(benchmark::kMicrosecond);

void fpga_fetch(benchmark::State& state) {
  bench_board& b = the_board();
  std::uint8_t data[4] = {};
  b.usb.AddOpenRef();
  for (auto _ : state) b.usb.ReadFPGA(sim::kite_command::board_kind, data);
  b.usb.ReleaseOpenRef();
  state.SetLabel("ReadFPGA 0x30");
}
BENCHMARK(fpga_fetch)->Unit(benchmark::kMicrosecond);

// Backend opens per 1000 fetches, each transfer taking its own reference,
// with no other reference (arg 0) or one held across them (arg 1).
void backend_opens(benchmark::State& state) {
  bench_board& b = the_board();
  const bool overlap = state.range(0) != 0;
  std::size_t opens = 0;
  for (auto _ : state) {
    opens = counted(
        [&] {
          std::uint8_t data[4] = {};
          if (overlap) b.usb.AddOpenRef();
          for (int i = 0; i < transfers_counted; ++i) b.usb.ReadFPGA(sim::kite_command::board_kind, data);
          if (overlap) b.usb.ReleaseOpenRef();
        },
        [&] { return bus().journal().control_requests(set_configuration, b.path).size(); });
  }
  state.counters["opens_per_1000"] = static_cast<double>(opens);
  state.SetLabel(overlap ? "references overlap" : "one reference per transfer");
}
BENCHMARK(backend_opens)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records for a DVI image of four pages: by bulk (no channel: a 0xCA and a
// 0x8C record and one 256-byte bulk write a page, arg 0) or by bytes (on
// channel 1: one 0xC8 record a byte, arg 1).
void dvi_image_records(benchmark::State& state) {
  bench_board& b = the_board();
  const bool by_bytes = state.range(0) != 0;
  std::size_t records = 0;
  for (auto _ : state) {
    CBoardModule board;
    board.SelectDevicePath(b.path);
    board.SetBoardType(sim::kite_kind::kite2);
    board.SetChannel(by_bytes ? 1 : 0);
    CDviRegDataTable table(&board, 4);
    for (std::uint16_t page = 1; page <= 4; ++page) table.WriteRegister8(static_cast<std::uint16_t>(page << 8), 0x5A);
    b.board->clear_events();
    records = counted([&] { table.DviSendAll(); }, [&] { return b.board->records().size(); });
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetLabel(by_bytes ? "by bytes on channel 1" : "by bulk");
}
BENCHMARK(dvi_image_records)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
