// KITE macro runs through the board access on a simulated KITE2, journal
// off. An icf of 2,000 `sensor(addr) = v` writes and 500 `direct.fpga`
// records prints the µs per statement, the USB transfers per statement and
// the device opens per run; an icf of the 500 records alone prints the µs
// per `direct.fpga` statement beside a bare FPGACmdSend record timed in the
// same run, and their ratio (goal: at most 2), and the same beside a bare
// record with the board kept open (ratio_held).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "journal_count.h"
#include "kite1usb/BoardModule.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "kite1usb_testing/PluggedKite.h"
#include "kite1usb_testing/RegisterInfoText.h"
#include "sim/kite_board_config.h"
#include "tq/temp_folder.h"

namespace {

constexpr int sensor_writes = 2000;
constexpr int fpga_records = 500;
constexpr std::uint8_t set_configuration = 0x09;  // one per backend open

// `count` lines of `line(i)`.
template <class Line>
std::string lines(int count, Line line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line(i) + "\n";
  return text;
}

std::string fpga_record(int) { return "direct.fpga(0x38, 0, 0, 0, 0)"; }

// The board on the bus, its access opened on it and the two icfs, for the
// whole run.
struct bench_setup {
  bench_setup() : kite(unpaced()) {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    folder.write("regs.csv", kRegisterInfo);
    mixed = folder
                .write("mixed.icf", "com.control(0x201)\nsystem.load_info(\"regs.csv\")\n" +
                                        lines(sensor_writes,
                                              [](int i) { return "sensor(0x3000) = " + std::to_string(i % 256); }) +
                                        lines(fpga_records, fpga_record))
                .string();
    records = folder.write("records.icf", lines(fpga_records, fpga_record)).string();
    ready = access.Initialize() && access.SelectBoard(kite.path);
  }

  static sim::kite_board_options unpaced() {
    sim::kite_board_options options;
    options.serial = "KITEMACRO";
    options.frame_rate.reset();
    return options;
  }

  // Runs an icf as an initialising load, the register information of the
  // run before dropped as a board open does; false with the first error as
  // the benchmark's.
  bool run(benchmark::State& state, const std::string& icf) {
    access.GetInfoTable()->Clear();
    if (access.RunMacro(icf, true)) return true;
    const auto errors = access.GetErrorList();
    state.SkipWithError(errors.empty() ? "the macro run failed" : errors.front().c_str());
    return false;
  }

  kite_testing::PluggedKite kite;
  tq::testing::temp_folder folder{"bench_kite_macro"};
  std::string mixed;
  std::string records;
  KiteBoardAccess access;
  bool ready = false;
};

bench_setup& setup() {
  static bench_setup s;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sensor_and_fpga_icf(benchmark::State& state) {
  bench_setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("the simulated board did not open");
    return;
  }
  constexpr double statements = sensor_writes + fpga_records;
  std::int64_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!s.run(state, s.mixed)) return;
    ++runs;
  }
  const double seconds = seconds_since(start);
  auto& journal = tq::usb::sim_bus::instance().journal();
  std::size_t opens = 0;
  const std::size_t transfers = counted(
      [&] { s.run(state, s.mixed); },
      [&] {
        opens = journal.control_requests(set_configuration, s.kite.path).size();
        return journal.count(tq::usb::journal_kind::control, s.kite.path) +
               journal.count(tq::usb::journal_kind::bulk, s.kite.path);
      });
  state.counters["us_per_statement"] = seconds * 1e6 / (static_cast<double>(runs) * statements);
  state.counters["transfers_per_statement"] = static_cast<double>(transfers) / statements;
  state.counters["opens_per_run"] = static_cast<double>(opens);
  state.SetLabel("2000 sensor writes, 500 direct.fpga");
}
BENCHMARK(sensor_and_fpga_icf)->UseRealTime()->Unit(benchmark::kMillisecond);

// Seconds for the records sent by FPGACmdSend alone, each call opening the
// board itself, or with the board kept open across them as a macro run does.
double bare_records(CBoardModule& board, bool held) {
  if (held) board.AddOpenRef();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < fpga_records; ++i) {
    board.FPGACmdSend(sim::kite_command::select_fpga_address, 0, 0, 0, 0, nullptr);
  }
  const double seconds = seconds_since(start);
  if (held) board.ReleaseOpenRef();
  return seconds;
}

void direct_fpga_vs_bare_record(benchmark::State& state) {
  bench_setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("the simulated board did not open");
    return;
  }
  double macro_seconds = 0;
  double bare_seconds = 0;
  double held_seconds = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!s.run(state, s.records)) return;
    macro_seconds += seconds_since(start);
    bare_seconds += bare_records(*s.access.GetMainBoard(), false);
    held_seconds += bare_records(*s.access.GetMainBoard(), true);
    ++runs;
  }
  const double per_run = static_cast<double>(runs) * fpga_records;
  const double statement_us = macro_seconds * 1e6 / per_run;
  const double bare_us = bare_seconds * 1e6 / per_run;
  const double held_us = held_seconds * 1e6 / per_run;
  state.counters["direct_fpga_us"] = statement_us;
  state.counters["bare_record_us"] = bare_us;
  state.counters["ratio"] = statement_us / bare_us;
  state.counters["held_record_us"] = held_us;
  state.counters["ratio_held"] = statement_us / held_us;
  state.SetLabel("goal: ratio at most 2");
}
BENCHMARK(direct_fpga_vs_bare_record)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
