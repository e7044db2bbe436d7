#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "configuration_source.h"
#include "json_source.h"

namespace bundlegen {

// The per-mode tables the simulated modules run a family's modes from, by
// family (every folder of <bundle>/modes): geometry, format, frequencies,
// phase steps and timing values of every mode with a meta map, in uid
// order. They restate no sensor address, reset value or I2C slave; those
// stay in the sensor files.
using sim_mode_tables = std::map<std::string, json>;
sim_mode_tables build_sim_mode_tables(const std::filesystem::path& bundle_root, const configuration_source& source);

// sim_modes/<family>.json under `out`, replacing what was there.
void write_sim_mode_tables(const std::filesystem::path& out, const sim_mode_tables& tables);

}  // namespace bundlegen
