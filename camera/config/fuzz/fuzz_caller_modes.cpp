// The two tables of a caller bundle's CSV mode (0x0F03), given as the meta
// table, a NUL byte and the register map, loaded with the rest of the
// example caller bundle. Whatever the tables say, the load answers true or
// -1 with a text, and a loaded mode keeps to the geometry a sensor can have.
// A table that asks for a folder or a FIFO (tq/fuzzed_path.h) puts that at
// its member's name instead.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <tessera/log_manager.h>

#include "config/configuration_handler.h"
#include "config/limits.h"
#include "config/sequence_file.h"
#include "source_paths.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t software_id = 0x00200201;
constexpr std::uint32_t csv_uid = 0x0F03;
const std::string prefix = "csv_modes/T720_0F03_vga_csv_30fps";

const tq::testing::temp_folder& root() {
  static const tq::testing::temp_folder folder("tq_fuzz_caller_modes");
  return folder;
}

const tessera::sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
  return tessera::read_sequence_meta_data_from_memory(bytes, nullptr);
};

void write(const std::string& member, const std::uint8_t* begin, const std::uint8_t* end) {
  const std::string_view bytes(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
  tq::testing::place(root() / member, tq::testing::asked_kind(bytes), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera::log_manager::instance().set_level(spdlog::level::off);
  fs::copy(std::string(TQ_DATA_DIR) + "/caller_bundle_dir", root().path(), fs::copy_options::recursive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* end = data + size;
  const auto* split = std::find(data, end, std::uint8_t{0});
  write(prefix + ".meta.csv", data, split);
  write(prefix + ".minimal_regmap.csv", split == end ? end : split + 1, end);

  tessera::tq720_configuration_handler handler(root().path().string());
  tq720_error_details_t error{0, nullptr};
  const bool loaded = handler.load_configurations(sequence_meta, {}, software_id, &error);
  if (!loaded) {
    if (error.code != -1 || error.message == nullptr) {
      std::abort();
    }
    return 0;
  }
  const auto uids = handler.uids();
  if (std::find(uids.begin(), uids.end(), csv_uid) == uids.end()) {
    return 0;
  }
  const auto& mode = handler.configuration_for_uid(csv_uid);
  if (mode.number_of_microframes < 1 || mode.number_of_microframes > tessera::max_microframes ||
      mode.number_of_components < 1 || mode.number_of_components > tessera::max_components_per_microframe) {
    std::abort();
  }
  return 0;
}
