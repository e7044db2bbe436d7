#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "configuration_source.h"
#include "csv_modes.h"
#include "json_source.h"
#include "sim/mode_facts.h"

namespace bundlegen {

// The facts a simulated module runs a mode file with a meta map from:
// geometry, format, frequencies and phase steps as the library reads them,
// timing values as the file states them.
sim::mode_facts sim_facts_of(const mode_source& mode);

// The per-mode tables the simulated modules run a family's modes from, by
// family (every folder of <bundle>/modes): every mode file with a meta map
// and every CSV mode the family's modules may stream (from its meta table as
// the library reads it), in uid order. They restate no sensor address, reset
// value or I2C slave; those stay in the sensor files.
using sim_mode_tables = std::map<std::string, json>;
sim_mode_tables build_sim_mode_tables(const std::filesystem::path& bundle_root, const configuration_source& source,
                                      const std::vector<csv_mode>& csv_modes);

// sim_modes/<family>.json under `out`.
void write_sim_mode_tables(const std::filesystem::path& out, const sim_mode_tables& tables);

}  // namespace bundlegen
