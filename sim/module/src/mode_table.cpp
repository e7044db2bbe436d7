/*
 * Parses a family's embedded JSON mode table when it is first asked for, checks every entry, sorts
 * the modes by uid and keeps the result in a process-wide cache. Lookups by uid and the search for
 * the largest part both go through that cache, so they may trigger the parse and may throw its
 * error.
 */
#include "sim/mode_table.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/images.h"

namespace sim {

namespace {

mode_facts read_mode(const nlohmann::json& entry) {
  mode_facts m;
  m.uid = entry.at("uid").get<std::uint32_t>();
  m.name = entry.at("name").get<std::string>();
  m.width = entry.at("width").get<std::uint32_t>();
  m.height = entry.at("height").get<std::uint32_t>();
  m.components = entry.at("components").get<std::uint32_t>();
  m.microframes = entry.at("microframes").get<std::uint32_t>();
  m.meta_frames = entry.at("meta_frames").get<std::uint32_t>();
  m.embedded_rows = entry.at("embedded_rows").get<std::uint32_t>();
  m.bytes_per_pixel = entry.at("bytes_per_pixel").get<std::uint32_t>();
  m.stream_type = entry.at("stream_type").get<int>();
  m.frequencies = entry.at("frequencies").get<std::vector<double>>();
  m.phase_steps = entry.at("phase_steps").get<std::vector<double>>();
  m.frame_rate = entry.at("frame_rate").get<double>();
  m.integration_length = entry.at("integration_length").get<double>();
  m.component_length = entry.at("component_length").get<double>();
  m.uframe_dead_length = entry.at("uframe_dead_length").get<double>();
  m.frame_dead_length = entry.at("frame_dead_length").get<double>();
  m.frame_su_length = entry.at("frame_su_length").get<double>();
  m.master_clock = entry.at("master_clock").get<double>();
  m.line_length = entry.at("line_length").get<double>();
  m.exttemp_location = entry.at("exttemp_location").get<std::vector<std::uint32_t>>();
  // One frequency and one phase step belong to each component of each microframe: 4 components in
  // 2 microframes need 8 entries in both lists. The product is formed as size_t, so it does not
  // wrap at 32 bits where size_t is wider.
  const auto slots = std::size_t{m.components} * m.microframes;
  if (m.width == 0 || m.height == 0 || m.components == 0 || m.microframes == 0 || m.meta_frames == 0 ||
      m.bytes_per_pixel == 0 || m.stream_type < 0 || m.stream_type > 2 || m.frequencies.size() != slots ||
      m.phase_steps.size() != slots) {
    throw std::runtime_error("inconsistent entry");
  }
  return m;
}

std::vector<mode_facts> read_table(std::string_view family) {
  const std::string name = "sim_modes/" + std::string(family) + ".json";
  const auto file = embedded_file(name);
  // A family without an embedded file gets an empty table instead of an error, and that empty
  // table is cached like any other.
  if (!file) return {};
  std::vector<mode_facts> modes;
  try {
    const auto document = nlohmann::json::parse(*file);
    for (const auto& entry : document.at("modes")) modes.push_back(read_mode(entry));
  } catch (const std::exception& e) {
    throw std::runtime_error("mode table " + name + ": " + e.what());
  }
  std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
  return modes;
}

}  // namespace

std::span<const mode_facts> family_modes(std::string_view family) {
  struct read_tables {
    std::mutex mutex;
    std::map<std::string, std::vector<mode_facts>, std::less<>> tables;
  };
  // Never destroyed: a module's generator thread reads its modes while the
  // process ends.
  static auto* read = new read_tables;
  // Held while parsing as well, so threads asking for the same new family parse it once. If
  // read_table throws, nothing has been inserted and the next call tries again.
  std::lock_guard lock(read->mutex);
  auto found = read->tables.find(family);
  if (found == read->tables.end()) found = read->tables.emplace(std::string(family), read_table(family)).first;
  // The span outlives the lock: map nodes do not move when other families are added, and a stored
  // table is not changed again.
  return found->second;
}

// The pointer leads into the cached table and stays valid until the process ends; an unknown uid
// or family gives null.
const mode_facts* find_mode(std::string_view family, std::uint32_t uid) {
  for (const auto& mode : family_modes(family)) {
    if (mode.uid == uid) return &mode;
  }
  return nullptr;
}

std::uint64_t largest_part_bytes(std::string_view family) {
  std::uint64_t largest = 0;
  for (const auto& mode : family_modes(family)) largest = std::max(largest, mode.part_bytes());
  return largest;
}

}  // namespace sim
