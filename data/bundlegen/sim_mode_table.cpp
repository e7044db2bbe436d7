#include "sim_mode_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mode_summary.h"
#include "outputs.h"
#include "sim/mode_facts.h"

namespace bundlegen {
namespace {

namespace fs = std::filesystem;

double seconds_of(const mode_source& mode, const char* field) {
  return to_double(mode.file, require(mode.file, mode.meta(), field), field);
}

json doubles_of(const mode_source& mode, const char* field) {
  json values = json::array();
  for (const auto& value : require(mode.file, mode.meta(), field)) {
    values.push_back(to_double(mode.file, value, field));
  }
  return values;
}

std::uint32_t count_of(const mode_source& mode, const json& object, const char* field) {
  return static_cast<std::uint32_t>(to_int32(mode.file, require(mode.file, object, field), field));
}

// The mode file's own rate: its user frame rate when it states one, else
// the rate its timing values give.
double frame_rate_of(const mode_source& mode, double period) {
  const auto& document = mode.file.document;
  return document.contains("user_frame_rate") ? to_double(mode.file, document.at("user_frame_rate"), "user_frame_rate")
                                              : 1.0 / period;
}

json mode_entry(const mode_source& mode, const mode_timing& timing) {
  const auto& document = mode.file.document;
  sim::mode_facts lengths;
  lengths.components = timing.components;
  lengths.microframes = timing.uframes;
  lengths.component_length = seconds_of(mode, "component_length");
  lengths.uframe_dead_length = seconds_of(mode, "uframe_dead_length");
  lengths.frame_dead_length = seconds_of(mode, "frame_dead_length");
  lengths.frame_su_length = seconds_of(mode, "frame_su_length");
  json exttemp = json::array();
  for (const auto location : to_int32_list(mode.file, require(mode.file, mode.meta(), "exttemp_location"),
                                           "exttemp_location")) {
    exttemp.push_back(static_cast<std::uint32_t>(location));
  }
  return {{"uid", mode.uid},
          {"name", mode.name},
          {"width", timing.width},
          {"height", timing.height},
          {"components", timing.components},
          {"microframes", timing.uframes},
          {"meta_frames", count_of(mode, document, "meta_frames")},
          {"embedded_rows", count_of(mode, document, "lines_to_skip")},
          {"bytes_per_pixel", timing.bytes_per_pixel},
          {"stream_type", to_int32(mode.file, require(mode.file, mode.meta(), "stream_type"), "stream_type")},
          {"frequencies", doubles_of(mode, "modulation_frequencies")},
          {"phase_steps", doubles_of(mode, "phase_steps")},
          {"frame_rate", frame_rate_of(mode, lengths.nominal_period())},
          {"integration_length", seconds_of(mode, "integration_length")},
          {"component_length", lengths.component_length},
          {"uframe_dead_length", lengths.uframe_dead_length},
          {"frame_dead_length", lengths.frame_dead_length},
          {"frame_su_length", lengths.frame_su_length},
          {"master_clock", seconds_of(mode, "master_clock")},
          {"line_length", seconds_of(mode, "line_length")},
          {"exttemp_location", exttemp}};
}

json family_table(const configuration_source& source, const std::string& family) {
  std::vector<std::pair<std::uint32_t, json>> entries;
  for (const auto& mode : source.modes) {
    const auto timing = timing_of(mode);
    if (mode.family == family && timing.has_meta) {
      entries.emplace_back(mode.uid, mode_entry(mode, timing));
    }
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json modes = json::array();
  for (auto& [uid, entry] : entries) {
    modes.push_back(std::move(entry));
  }
  return {{"family", family}, {"modes", modes}};
}

}  // namespace

sim_mode_tables build_sim_mode_tables(const fs::path& bundle_root, const configuration_source& source) {
  sim_mode_tables tables;
  for (const auto& entry : fs::directory_iterator(bundle_root / "modes")) {
    if (entry.is_directory()) {
      const auto family = entry.path().filename().string();
      tables[family] = family_table(source, family);
    }
  }
  return tables;
}

void write_sim_mode_tables(const fs::path& out, const sim_mode_tables& tables) {
  fs::remove_all(out / "sim_modes");
  for (const auto& [family, table] : tables) {
    const auto text = table.dump(2) + "\n";
    write_file(out / "sim_modes" / (family + ".json"), bytes(text.begin(), text.end()));
  }
}

}  // namespace bundlegen
