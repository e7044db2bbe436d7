// Device access through the real libOpenNI2 into the simulated-module
// plug-in: register round trips, sensor field writes with the slave
// selection cached and not, EEPROM chunks and whole device loads; and how
// fast a simulated module generates the frame parts of a stream.
#include <OniCAPI.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "device/register_commands.h"
#include "device/tq720_enumerator.h"
#include "device/tq720_usb_control.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "tq/clock.h"

namespace {

// One tq720a module and the enumerator (which starts OpenNI2) for the whole
// run; power steps take no real time.
struct bench_module {
  bench_module() {
    tq::clock::set_scale(1e-6);
    tessera::log_manager::instance().set_level(spdlog::level::off);
    uri = sim::rack::instance().plug("tq720a");
    enumerator = std::make_unique<tessera::tq720_enumerator>(nullptr, nullptr, nullptr, "");
    control = std::make_unique<tessera::tq720_usb_control>(uri, 4096, module()->sensor_slave(), 0, 64);
    control->power_up();
  }
  std::shared_ptr<sim::module> module() const { return sim::rack::instance().find(uri); }

  std::string uri;
  std::unique_ptr<tessera::tq720_enumerator> enumerator;
  std::unique_ptr<tessera::tq720_usb_control> control;
};

bench_module& the_module() {
  static bench_module m;
  return m;
}

// Counts the module's journaled transfers and empties the journal now and
// then, outside the timing, so long runs do not pile it up.
class journal_meter {
 public:
  explicit journal_meter(sim::module& m) : module_(m) { module_.journal().clear(); }
  void tick(benchmark::State& state) {
    if (module_.journal().transfer_count() < 4096) return;
    state.PauseTiming();
    counted_ += module_.journal().transfer_count();
    module_.journal().clear();
    state.ResumeTiming();
  }
  std::size_t total() {
    counted_ += module_.journal().transfer_count();
    module_.journal().clear();
    return counted_;
  }

 private:
  sim::module& module_;
  std::size_t counted_ = 0;
};

OniDeviceHandle open_device() {
  OniDeviceHandle device = nullptr;
  oniDeviceOpen(the_module().uri.c_str(), &device);
  return device;
}

void register_read(benchmark::State& state) {
  auto* device = open_device();
  RegisterReadParam param{};
  param.slaveAddr = tessera::command_slave_address;
  param.apbAddr = 0x83060000;
  param.num = 4;
  journal_meter meter(*the_module().module());
  for (auto _ : state) {
    benchmark::DoNotOptimize(oniDeviceInvoke(device, REGISTER_READ, &param, sizeof(param)));
    meter.tick(state);
  }
  oniDeviceClose(device);
}
BENCHMARK(register_read)->Unit(benchmark::kMicrosecond);

void register_write(benchmark::State& state) {
  auto* device = open_device();
  const std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
  RegisterWriteParam param{};
  param.slaveAddr = tessera::command_slave_address;
  param.apbAddr = 0x00050000;
  param.data = bytes.data();
  param.num = 4;
  journal_meter meter(*the_module().module());
  for (auto _ : state) {
    benchmark::DoNotOptimize(oniDeviceInvoke(device, REGISTER_WRITE, &param, sizeof(param)));
    meter.tick(state);
  }
  oniDeviceClose(device);
}
BENCHMARK(register_write)->Unit(benchmark::kMicrosecond);

// A sensor field write; with `uncached` another slave is selected between
// writes, so each write selects the sensor again.
void sensor_field_write(benchmark::State& state) {
  auto& m = the_module();
  const bool uncached = state.range(0) != 0;
  journal_meter meter(*m.module());
  for (auto _ : state) {
    if (uncached) {
      state.PauseTiming();
      m.control->select_slave(0x50, 2, 0);
      state.ResumeTiming();
    }
    m.control->write_sensor_register_field(0x0100, 8, 15, 0xAB);
    meter.tick(state);
  }
  const auto transfers = meter.total();
  const auto selects = uncached ? 4.0 : 0.0;  // the paused re-selection of the ROM (two fields, each read and written)
  state.counters["transfers"] = static_cast<double>(transfers) / static_cast<double>(state.iterations()) - selects;
  state.SetLabel(uncached ? "selection not cached" : "selection cached");
}
BENCHMARK(sensor_field_write)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void eeprom_chunk(benchmark::State& state) {
  auto& m = the_module();
  std::array<std::uint8_t, 255> buffer{};
  journal_meter meter(*m.module());
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.control->read_data(0, buffer.data(), buffer.size()));
    meter.tick(state);
  }
}
BENCHMARK(eeprom_chunk)->Unit(benchmark::kMicrosecond);

// A whole load_device_data of the module, the project clock scaled so the
// power steps do not count.
void device_load(benchmark::State& state) {
  auto& m = the_module();
  OniDeviceInfo info{};
  std::strncpy(info.uri, m.uri.c_str(), sizeof(info.uri) - 1);
  info.usbVendorId = tessera::module_vendor_id;
  info.usbProductId = tessera::module_product_id;
  journal_meter meter(*m.module());
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.enumerator->load_device_data(info).loaded);
    meter.tick(state);
  }
}
BENCHMARK(device_load)->Unit(benchmark::kMillisecond);

// Counts the parts a module's frame listener receives.
class part_counter {
 public:
  explicit part_counter(sim::module& m) : module_(m) {
    id_ = module_.add_frame_listener([this](const sim::frame_part& part) {
      {
        std::lock_guard lock(mutex_);
        ++parts_;
        bytes_ += part.bytes.size();
      }
      arrived_.notify_all();
    });
  }
  ~part_counter() { module_.remove_frame_listener(id_); }
  part_counter(const part_counter&) = delete;
  part_counter& operator=(const part_counter&) = delete;

  // Waits (bounded) until a part arrived since the last call.
  bool wait_next() {
    std::unique_lock lock(mutex_);
    const bool arrived = arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return parts_ > taken_; });
    taken_ = parts_;
    return arrived;
  }
  void restart() {
    std::lock_guard lock(mutex_);
    parts_ = taken_ = bytes_ = 0;
  }
  std::pair<std::uint64_t, std::uint64_t> parts_and_bytes() {
    std::lock_guard lock(mutex_);
    return {parts_, bytes_};
  }

 private:
  sim::module& module_;
  std::uint64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t parts_ = 0, taken_ = 0, bytes_ = 0;
};

// Frame parts straight from the generator of a streaming module, the clock
// scaled so the frame period never holds it back; beside them the rate the
// mode itself asks for (frames per second x parts per frame).
void frame_parts(benchmark::State& state, const char* family, std::uint32_t uid) {
  tq::clock::scoped_scale unpaced(1e-6);
  const auto* mode = sim::find_mode(family, uid);
  const auto uri = sim::rack::instance().plug(family);
  auto module = sim::rack::instance().find(uri);
  if (mode == nullptr || !sim::host::start_streaming(*module, uid)) {
    state.SkipWithError("the module does not stream this mode");
  } else {
    part_counter counter(*module);
    // The first frame also renders the mode's images: not timed.
    if (!counter.wait_next()) state.SkipWithError("no frame part within 10 s");
    counter.restart();
    for (auto _ : state) {
      if (!counter.wait_next()) {
        state.SkipWithError("no frame part within 10 s");
        break;
      }
    }
    const auto [parts, bytes] = counter.parts_and_bytes();
    state.counters["parts"] = benchmark::Counter(static_cast<double>(parts), benchmark::Counter::kIsRate);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["mode parts/s"] = mode->frame_rate * mode->parts_per_frame();
    state.SetLabel(std::to_string(mode->width) + "x" + std::to_string(mode->height) + ", " +
                   std::to_string(mode->part_bytes()) + " bytes per part");
  }
  sim::host::stop_streaming(*module);
  sim::rack::instance().unplug(uri);
}
BENCHMARK_CAPTURE(frame_parts, tq720a_0x0F01, "tq720a", 0x0F01)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_parts, tq280_0xEE01, "tq280", 0xEE01)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
