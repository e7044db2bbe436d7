// The register translator against a simulated VKR610 board with the bus
// journal off: 2000 16-bit registers (a whole low byte and four bits of the
// high byte, so every high byte is merged with the board's) sent
// sequentially and grouped, with no waits: µs per send, ns per item and the
// I2C transactions per send (on hardware each costs a USB round trip, so
// merging is what counts); reading the 2000 items back (µs, transactions);
// and the grouped-to-sequential time ratio of one run beside its goal of 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "RegisterTranslator/SimBoardAccess.h"
#include "alternated_ratio.h"
#include "tq/temp_folder.h"
#include "tq/usb/sim_bus.h"

namespace {

constexpr std::uint32_t kRegisters = 2000;
constexpr double kRatioGoal = 2.0;

// Counts the transactions that reach the board.
class CountingAccess final : public CBoardAccessIF {
 public:
  explicit CountingAccess(CBoardAccessIF& inner) : m_inner(inner) {}
  bool CheckBoard() override { return m_inner.CheckBoard(); }
  bool CheckBoardOpen() override { return m_inner.CheckBoardOpen(); }
  std::uint32_t I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                         std::uint32_t count) override {
    ++transactions;
    return m_inner.I2cWrite(slave, address, bytes, count);
  }
  std::uint32_t I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                        std::uint32_t timeoutMs) override {
    ++transactions;
    return m_inner.I2cRead(slave, address, buffer, count, timeoutMs);
  }
  void LogWait(std::uint32_t milliseconds) override { m_inner.LogWait(milliseconds); }
  bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count) override {
    return m_inner.ReadBoardData(slave, address, buffer, count);
  }
  bool WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) override {
    return m_inner.WriteBoardData(address, bytes, count);
  }
  void LogClientMessage(const char* text) override { m_inner.LogClientMessage(text); }

  std::uint64_t transactions = 0;

 private:
  CBoardAccessIF& m_inner;
};

struct Bench {
  Bench() : plugged(Plug()), counting(*plugged.access), holder(&counting, kVkr610Variant) {
    holder.m_translator = new reg::CRegisterTranslator(holder.m_transport, holder.m_adjuster);
    const tq::testing::temp_folder folder("bench_register_translator");
    std::ofstream(folder / "no_waits.ini") << "[VKR WAIT]\n";
    holder.m_translator->LoadConfig((folder / "no_waits.ini").c_str());
    std::vector<reg::RegisterRecord> records(kRegisters);
    for (std::uint32_t k = 0; k < kRegisters; ++k) {
      const std::uint32_t address = 0x10000 + 2 * k;
      records[k] = {"R", k & 0xFFF, 0, {{0, 8, {}, address}, {0, 4, {}, address + 1}}, 0, 0};
    }
    reg::RecordsToList(records.data(), kRegisters, list);
  }
  static reg::testing::PluggedSimBoard Plug() {
    tq::usb::sim_bus::instance().journal().set_enabled(false);
    return reg::testing::PlugSimBoard(kVkr610Variant);
  }
  double SecondsToSend(bool sequential) {
    const auto start = std::chrono::steady_clock::now();
    if (!holder.m_translator->SendList(&list, sequential)) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  reg::testing::PluggedSimBoard plugged;
  CountingAccess counting;
  CRegisterTranslator holder;
  reg::CRegisterItemList list;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void Report(benchmark::State& state, double seconds, std::uint64_t transactions) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["us_per_run"] = seconds / runs * 1e6;
  state.counters["ns_per_item"] = seconds / runs / kRegisters * 1e9;
  state.counters["transactions"] = static_cast<double>(transactions) / runs;
}

void Send(benchmark::State& state, bool sequential) {
  Bench& bench = Shared();
  double seconds = 0;
  const std::uint64_t before = bench.counting.transactions;
  for (auto _ : state) seconds += bench.SecondsToSend(sequential);
  Report(state, seconds, bench.counting.transactions - before);
}

void BM_SendSequential(benchmark::State& state) { Send(state, true); }
void BM_SendGrouped(benchmark::State& state) { Send(state, false); }

void BM_ReadBack(benchmark::State& state) {
  Bench& bench = Shared();
  double seconds = 0;
  const std::uint64_t before = bench.counting.transactions;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench.holder.m_translator->ReadList(&bench.list)) std::abort();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, seconds, bench.counting.transactions - before);
}

// Both sends alternate within one run, so that the ratio compares like with
// like.
void BM_GroupedToSequentialRatio(benchmark::State& state) {
  Bench& bench = Shared();
  const auto [sequential, grouped] = tessera::bench::alternate(
      state, [&] { return bench.SecondsToSend(true); }, [&] { return bench.SecondsToSend(false); });
  tessera::bench::report_against_goal(state, grouped / sequential, kRatioGoal);
}

}  // namespace

BENCHMARK(BM_SendSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendGrouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedToSequentialRatio)->Iterations(10)->Unit(benchmark::kMillisecond);
