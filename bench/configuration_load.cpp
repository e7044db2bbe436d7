// The configuration handler: construction (bundle opened, list read) plus
// load_configurations for one device, in ms per round. Once over the
// built-in bundle, once over a directory bundle whose list holds 150 modes
// (generated here, all sharing one real sequence file).
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "handler_bundle.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t software_id = 0x00200201;
constexpr std::size_t generated_modes = 150;

const tessera::sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
  return tessera::read_sequence_meta_data_from_memory(bytes, nullptr);
};

void load(benchmark::State& state, const std::string& bundle) {
  std::size_t modes = 0;
  for (auto _ : state) {
    tessera::tq720_configuration_handler handler(bundle);
    if (!handler.load_configurations(sequence_meta, {}, software_id, nullptr)) {
      state.SkipWithError("load_configurations failed");
      return;
    }
    modes = handler.uids().size();
  }
  state.counters["modes"] = static_cast<double>(modes);
}

void builtin_bundle(benchmark::State& state) { load(state, ""); }
BENCHMARK(builtin_bundle)->Unit(benchmark::kMillisecond);

// The built-in directory bundle with a list of 150 modes of the vga sequence.
class generated_bundle {
 public:
  generated_bundle() {
    fs::copy(fs::path(TQ_DATA_DIR) / "bundle_dir", folder_.path(), fs::copy_options::recursive);
    std::vector<tessera::testing::list_mode> modes;
    for (std::uint32_t index = 0; index < generated_modes; ++index) {
      tessera::testing::list_mode mode(0x2000 + index);
      mode.start_sequence = "tq720a/%ILLUMDRIVER%/%ILLUM%/ID_T720_0F01_vga_single_30fps.bin";
      modes.push_back(mode);
    }
    tessera::testing::write_member(folder_.path(), "configurations.bin",
                                   tessera::testing::configuration_list_record(software_id, modes, {80, 60, 480, 360}));
  }

  std::string path() const { return folder_.path().string(); }

 private:
  tq::testing::temp_folder folder_{"tq_bench_modes"};
};

void list_of_150_modes(benchmark::State& state) {
  const generated_bundle bundle;
  load(state, bundle.path());
}
BENCHMARK(list_of_150_modes)->Unit(benchmark::kMillisecond);

}  // namespace
