#include "sim_mode_table.h"

#include <algorithm>
#include <utility>

#include "mode_summary.h"
#include "outputs.h"
#include "sequence_check.h"
#include "sequence_record.h"

namespace bundlegen {
namespace {

namespace fs = std::filesystem;

// The timing values (seconds, the clock in hertz), as a mode file's meta map
// states them.
const std::pair<const char*, double sim::mode_facts::*> timing_fields[] = {
    {"integration_length", &sim::mode_facts::integration_length},
    {"component_length", &sim::mode_facts::component_length},
    {"uframe_dead_length", &sim::mode_facts::uframe_dead_length},
    {"frame_dead_length", &sim::mode_facts::frame_dead_length},
    {"frame_su_length", &sim::mode_facts::frame_su_length},
    {"master_clock", &sim::mode_facts::master_clock},
    {"line_length", &sim::mode_facts::line_length},
};

// Figures of the table the library's reader would give a default when a
// mode file leaves them out.
constexpr const char* stated_fields[] = {
    "hardware_width", "hardware_height", "uframe_count", "component_count",
    "stream_type", "modulation_frequencies", "phase_steps", "exttemp_location",
};

std::uint32_t table_count_of(const mode_source& mode, const char* field) {
  return static_cast<std::uint32_t>(to_int32(mode.file, require(mode.file, mode.file.document, field), field));
}

// What the configuration-list entry of a mode adds to its meta data: name,
// frame layout and the mode's own rate (its user frame rate when it states
// one, else the rate its timing values give).
void add_entry_facts(const mode_source& mode, sim::mode_facts& facts) {
  const auto& document = mode.file.document;
  facts.name = mode.name;
  facts.meta_frames = table_count_of(mode, "meta_frames");
  facts.embedded_rows = table_count_of(mode, "lines_to_skip");
  facts.frame_rate = document.contains("user_frame_rate")
                         ? to_double(mode.file, document.at("user_frame_rate"), "user_frame_rate")
                         : 1.0 / facts.nominal_period();
}

// The facts the meta data gives as the library reads it, with the format
// the family's sensor gives the mode's sample format.
sim::mode_facts meta_facts(const std::string& family, const tessera::mode_meta_data_t& meta) {
  auto facts = facts_of(meta);
  facts.bytes_per_pixel = bytes_per_pixel_of(family, meta.dutof_mode);
  facts.exttemp_location = meta.exttemp_location;
  return facts;
}

sim::mode_facts csv_facts_of(const csv_mode& csv) {
  auto facts = meta_facts(csv.mode.family, csv.meta);
  add_entry_facts(csv.mode, facts);
  return facts;
}

json table_entry(const sim::mode_facts& facts) {
  return {{"uid", facts.uid},
          {"name", facts.name},
          {"width", facts.width},
          {"height", facts.height},
          {"components", facts.components},
          {"microframes", facts.microframes},
          {"meta_frames", facts.meta_frames},
          {"embedded_rows", facts.embedded_rows},
          {"bytes_per_pixel", facts.bytes_per_pixel},
          {"stream_type", facts.stream_type},
          {"frequencies", facts.frequencies},
          {"phase_steps", facts.phase_steps},
          {"frame_rate", facts.frame_rate},
          {"integration_length", facts.integration_length},
          {"component_length", facts.component_length},
          {"uframe_dead_length", facts.uframe_dead_length},
          {"frame_dead_length", facts.frame_dead_length},
          {"frame_su_length", facts.frame_su_length},
          {"master_clock", facts.master_clock},
          {"line_length", facts.line_length},
          {"exttemp_location", facts.exttemp_location}};
}

json family_table(const configuration_source& source, const std::vector<csv_mode>& csv_modes,
                  const std::string& family) {
  std::vector<sim::mode_facts> facts;
  for (const auto& mode : source.modes) {
    if (mode.family == family && !mode.meta().empty()) {
      facts.push_back(sim_facts_of(mode));
    }
  }
  for (const auto& csv : csv_modes) {
    if (csv.mode.family == family) {
      facts.push_back(csv_facts_of(csv));
    }
  }
  std::sort(facts.begin(), facts.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  json modes = json::array();
  for (const auto& mode : facts) {
    modes.push_back(table_entry(mode));
  }
  return {{"family", family}, {"modes", modes}};
}

}  // namespace

sim::mode_facts sim_facts_of(const mode_source& mode) {
  for (const auto* field : stated_fields) {
    require(mode.file, mode.meta(), field);
  }
  auto facts = meta_facts(mode.family, read_back_meta(mode.file, sequence_record(mode.file, mode.file.document)));
  // The timing values in the precision the file states them.
  for (const auto& [field, member] : timing_fields) {
    facts.*member = to_double(mode.file, require(mode.file, mode.meta(), field), field);
  }
  add_entry_facts(mode, facts);
  return facts;
}

sim_mode_tables build_sim_mode_tables(const fs::path& bundle_root, const configuration_source& source,
                                      const std::vector<csv_mode>& csv_modes) {
  sim_mode_tables tables;
  for (const auto& entry : fs::directory_iterator(bundle_root / "modes")) {
    if (entry.is_directory()) {
      const auto family = entry.path().filename().string();
      tables[family] = family_table(source, csv_modes, family);
    }
  }
  return tables;
}

void write_sim_mode_tables(const fs::path& out, const sim_mode_tables& tables) {
  for (const auto& [family, table] : tables) {
    const auto text = table.dump(2) + "\n";
    write_file(out / "sim_modes" / (family + ".json"), bytes(text.begin(), text.end()));
  }
}

}  // namespace bundlegen
