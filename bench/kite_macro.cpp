// KITE macro runs against a simulated KITE2 with the KITE and Kestrel
// commands registered: an icf of 2,000 `sensor(addr) = v` writes and one of
// 500 `direct.fpga` records. Each prints µs and USB transfers per statement
// and the device opens per run; the direct.fpga case also times bare
// FPGACmdSend records in the same run and prints the ratio (goal: a
// direct.fpga statement at most twice the bare record). One iteration is one
// run of the whole file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "kite1usb/BoardModule.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb_testing/PluggedKite.h"
#include "tq/temp_folder.h"
#include "tq/usb/sim_bus.h"

namespace {

constexpr int kSensorWrites = 2000;
constexpr int kFpgaRecords = 500;

class MacroRig
{
public:
    MacroRig()
    {
        m_access.Initialize();
        m_ok = m_access.SelectBoard(m_board.path);
    }
    bool Ok() const { return m_ok; }
    std::string Write(const std::string& name, const std::string& text) const
    {
        return m_folder.write(name, text).string();
    }
    KiteBoardAccess& Access() { return m_access; }
    const kite_testing::PluggedKite& Board() const { return m_board; }

    std::size_t Transfers() const
    {
        const auto& journal = tq::usb::sim_bus::instance().journal();
        return journal.count(tq::usb::journal_kind::control, m_board.path) +
               journal.count(tq::usb::journal_kind::bulk, m_board.path);
    }

private:
    tq::testing::temp_folder m_folder{"bench_kite_macro"};
    kite_testing::PluggedKite m_board;
    KiteBoardAccess m_access;
    bool m_ok = false;
};

// Runs the file once per iteration; µs of a statement, transfers per
// statement and opens per run as counters. The µs per statement, or a
// negative value when a run failed.
double RunFile(benchmark::State& state, MacroRig& rig, const std::string& path, int statements)
{
    const std::size_t transfersBefore = rig.Transfers();
    const std::size_t opensBefore = rig.Board().BackendOpens();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!rig.Access().RunMacro(path, true)) {
            const auto errors = rig.Access().GetErrorList();
            state.SkipWithError(errors.empty() ? "the macro run failed" : errors.front().c_str());
            return -1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double runs = static_cast<double>(state.iterations());
    const double perStatement = seconds * 1e6 / runs / statements;
    state.counters["us/statement"] = perStatement;
    state.counters["transfers/statement"] = static_cast<double>(rig.Transfers() - transfersBefore) / runs / statements;
    state.counters["opens/run"] = static_cast<double>(rig.Board().BackendOpens() - opensBefore) / runs;
    return perStatement;
}

void BM_sensor_writes(benchmark::State& state)
{
    MacroRig rig;
    if (!rig.Ok()) {
        state.SkipWithError("no board");
        return;
    }
    // The register map once: the board access keeps it across runs.
    if (!rig.Access().RunMacro(
            rig.Write("map.icf", "com.control(0x201)\nsystem.load_info(\"" KITE_SENSOR_INFO "\")\n"), true)) {
        state.SkipWithError("the register map did not load");
        return;
    }
    std::string text;
    for (int i = 0; i < kSensorWrites; ++i) {
        text += "sensor(" + std::string(i % 2 == 0 ? "0x3000" : "0x3004") + ") = " + std::to_string(i % 256) + "\n";
    }
    RunFile(state, rig, rig.Write("writes.icf", text), kSensorWrites);
}

void BM_direct_fpga(benchmark::State& state)
{
    MacroRig rig;
    if (!rig.Ok()) {
        state.SkipWithError("no board");
        return;
    }
    std::string text;
    for (int i = 0; i < kFpgaRecords; ++i) text += "direct.fpga(0x70, 1, 2, 3, " + std::to_string(i % 256) + ")\n";
    const double statement = RunFile(state, rig, rig.Write("records.icf", text), kFpgaRecords);
    if (statement < 0) return;

    CBoardModule* board = rig.Access().GetMainBoard();
    std::uint8_t status = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kFpgaRecords; ++i) board->FPGACmdSend(0x70, 1, 2, 3, static_cast<std::uint8_t>(i), &status);
    const double bare =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() * 1e6 / kFpgaRecords;
    state.counters["bare_record_us"] = bare;
    state.counters["ratio_to_bare"] = statement / bare;
}

BENCHMARK(BM_sensor_writes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_direct_fpga)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
