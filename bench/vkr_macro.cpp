// The VKR macro commands through the whole stack: a device's register
// access -> the commands -> the register translator -> the board access ->
// client library -> driver host -> a free-running simulated VKR210 (the
// burst engine finishes at once), journal off. Per case the µs (or ms) of
// one command, measured over a macro file of many, beside a bare 4-byte
// mdevpipe_i2c_write or mdevpipe_i2c_read round trip measured in the same
// run, and their ratio. Goals: a sensor.register write or read at most 2x
// its bare round trip; an icf load of 1000 register writes (system.def_send)
// at most 2x the bare round trips of those writes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <cstdio>

#include "../kernel/tests/driver_fixture.h"
#include "access/RegisterAccess.h"
#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "config/Vkr210Board.h"
#include "driver_folder_tree.h"
#include "sim/vkr_board.h"
#include "tq/scoped_working_directory.h"
#include "tq/usb/sim_bus.h"

namespace {

constexpr std::uint32_t kBoardSlave = 0x10;
// The sensor register the information file names, as the board sees it.
constexpr std::uint32_t kSensorRegister = 0x00201234;
constexpr int kBareCalls = 200;

// One board on the bus, bound by the client library, and a device's
// register access with the sensor register's information loaded; the
// working folder is the board's Common folder, where the files lie.
class macro_stack {
 public:
  macro_stack() {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    tree_.ShareClientInstances();
    const auto& driver = devpipe_test::driver_builds()[0];
    board_ = std::make_shared<sim::vkr_board>(*driver.board, sim::vkr_board_options{});
    board_->set_burst_busy_reads(0);
    path_ = devpipe_test::plug_and_wait(board_, driver.guid);
    access_ = std::make_unique<RegisterAccess>(kVkr210Board, tree_.DriverFolder());
    // As the driver binds: the shipped ini turns the register log off.
    ok_ = DllApi::Create(tree_.DriverFolder(), kVkr210Board);
    CDLLCALL::LoadLogSettings(tree_.DriverFolder(), kVkr210Board);
    ok_ = ok_ && access_->Initialize(0) && access_->GetBoard()->CheckBoardOpen();
    write("bench_info.def", "SENS    0    00201234 0 8\n");
    write("bench_setup.mac", "system.load_info(\"bench_info.def\")\n");
    ok_ = ok_ && run("bench_setup.mac", false);
  }
  ~macro_stack() {
    if (access_->GetBoard() != nullptr) access_->GetBoard()->Close();
    access_.reset();
    DllApi::Destroy();
    devpipe_test::unplug_and_wait(path_, devpipe_test::driver_builds()[0].guid);
    tq::usb::sim_bus::instance().journal().set_enabled(true);
  }
  bool ok() const { return ok_; }

  void write(const std::string& name, const std::string& text) const {
    tree_.Write("../../icfs/VKR210/Common/" + name, text);
  }
  bool run(const std::string& name, bool icf) {
    if (icf) access_->ResetForIcfLoad();
    return access_->RunMacro(name, false, icf);
  }

  // µs of one bare 4-byte round trip to the sensor register.
  double bare_us(bool read) const {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    const DllApi* api = DllApi::Get();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kBareCalls; ++i) {
      if (read) {
        api->mdevpipe_i2c_read(0, kBoardSlave, kSensorRegister, bytes, 4, 1000);
      } else {
        api->mdevpipe_i2c_write(0, kBoardSlave, kSensorRegister, bytes, 4);
      }
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() / kBareCalls;
  }

 private:
  vkr_test::DriverFolderTree tree_;
  tq::testing::scoped_working_directory working_{tree_.CommonFolder()};
  std::shared_ptr<sim::vkr_board> board_;
  std::string path_;
  std::unique_ptr<RegisterAccess> access_;
  bool ok_ = false;
};

std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

struct macro_file {
  std::string name;
  std::string text;
};

// Runs `file` per iteration, after writing `others` beside it: the µs of one
// of its `commands` statements beside `bare_calls` bare round trips of the
// chosen kind.
void run_case(benchmark::State& state, const macro_file& file, const std::vector<macro_file>& others, int commands,
              bool icf, bool bare_read, int bare_calls) {
  macro_stack stack;
  for (const auto& other : others) stack.write(other.name, other.text);
  stack.write(file.name, file.text);
  if (!stack.ok()) {
    state.SkipWithError("the board could not be bound");
    return;
  }
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!stack.run(file.name, icf)) {
      state.SkipWithError("the macro file failed");
      return;
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() /
                    static_cast<double>(state.iterations());
  const double bare = stack.bare_us(bare_read) * bare_calls;
  state.counters["us_per_command"] = us / commands;
  state.counters["bare_us"] = bare / commands;
  state.counters["ratio"] = us / bare;
}

constexpr int kRepeats = 200;

void BM_sensor_register_write(benchmark::State& state) {
  run_case(state, {"bench_write.mac", repeated("sensor.register(0x1234) = 0x5A\n", kRepeats)}, {}, kRepeats, false,
           false, kRepeats);
}

void BM_sensor_register_read(benchmark::State& state) {
  run_case(state, {"bench_read.mac", repeated("v = sensor.register(0x1234)\n", kRepeats)}, {}, kRepeats, false, true,
           kRepeats);
}

// Beside the bare 4-byte write: the burst's register writes are the cost.
void BM_direct_i2c_burst_60(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "d[" + std::to_string(i) + "] = " + std::to_string(i) + "\n";
  run_case(state, {"bench_burst.mac", text + repeated("direct.i2c(0x6C, 0, 60, d)\n", kRepeats)}, {}, kRepeats,
           false, false, kRepeats);
}

// One icf load sending 1000 register writes; transfers/s from its time.
void BM_icf_load_1000_writes(benchmark::State& state) {
  constexpr int kWrites = 1000;
  std::string definition;
  for (int i = 0; i < kWrites; ++i) {
    char line[40];
    std::snprintf(line, sizeof(line), "R%04d  5Ah  %08X 0 8\n", i, static_cast<unsigned>(0x00202000 + i));
    definition += line;
  }
  const std::string icf =
      "// [Begin]\n// Description: 1000 register writes\n// Activate channel: CH0\n"
      "// Mode information: w=640, h=480, fps=30\n// Color pattern: BGbGrR\n// [End]\n"
      "system.def_load(\"bench_1000.def\")\nsystem.def_send()\n";
  run_case(state, {"bench_1000.icf", icf}, {{"bench_1000.def", definition}}, 1, true, false, kWrites);
  state.counters["transfers/s"] =
      benchmark::Counter(static_cast<double>(kWrites) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_sensor_register_write)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sensor_register_read)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_direct_i2c_burst_60)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_icf_load_1000_writes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
