// Cost of running register actions: what the interpreter itself spends per
// action (decoding the msgpack map, dispatch, the callable call) over
// recording callables, for register field writes (journalled only, or also
// folded into a sensor image) and I2C writes.
#include <benchmark/benchmark.h>

#include <vector>

#include <msgpack.hpp>

#include "device/action_interpreter.h"
#include "recording_callables.h"

namespace {

msgpack::object_handle action_list(std::size_t count, bool i2c) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  packer.pack_array(static_cast<std::uint32_t>(count));
  for (std::size_t index = 0; index < count; ++index) {
    if (i2c) {
      packer.pack_map(7);
      packer.pack(16), packer.pack(4), packer.pack(17), packer.pack(3), packer.pack(18), packer.pack(0x80);
      packer.pack(19), packer.pack(0x0800 + 4 * (index % 64)), packer.pack(20), packer.pack(2);
      packer.pack(21), packer.pack(index), packer.pack(22), packer.pack(4);
    } else {
      packer.pack_map(6);
      packer.pack(16), packer.pack(6), packer.pack(17), packer.pack(1), packer.pack(19);
      packer.pack(0x0800 + 4 * (index % 64)), packer.pack(23), packer.pack(0), packer.pack(24), packer.pack(15);
      packer.pack(21), packer.pack(index);
    }
  }
  return msgpack::unpack(buffer.data(), buffer.size());
}

void run_actions(benchmark::State& state, bool i2c, bool fold) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto actions = action_list(count, i2c);
  tessera::action_interpreter interpreter;
  tessera::testing::recording_callables recorder;
  sim::sensor_bus bus;
  if (fold) {
    recorder.bus = &bus;
  }
  recorder.install(interpreter);
  recorder.journal.reserve(count);
  for (auto _ : state) {
    recorder.journal.clear();
    benchmark::DoNotOptimize(interpreter.run_actions(actions.get(), nullptr));
  }
  // Actions per second, inverted: the time per action (printed as "…ns").
  state.counters["per_action"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void set_register_journal(benchmark::State& state) { run_actions(state, false, false); }
void set_register_folded(benchmark::State& state) { run_actions(state, false, true); }
void i2c_write_journal(benchmark::State& state) { run_actions(state, true, false); }

}  // namespace

BENCHMARK(set_register_journal)->Arg(32)->Arg(256);
BENCHMARK(set_register_folded)->Arg(32)->Arg(256);
BENCHMARK(i2c_write_journal)->Arg(32)->Arg(256);
