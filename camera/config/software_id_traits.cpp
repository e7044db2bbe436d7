/*
 * Derives sensor type, illumination folders and candidate uids from fixed tables. The upper 16
 * bits of a software id select the sensor, and the low 16 bits usually select the illumination,
 * except in rows that name whole ids. The sensor type in turn picks the table that maps a mode and
 * frame rate to uids. Path expansion builds on the folder lookup.
 */
#include "config/software_id_traits.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include <tessera/log_manager.h>

namespace tessera {
namespace {

// The ids member does not own its numbers: their storage lives as long as the table row it was
// initialised in, so a copied row must not outlive the table.
struct illumination_row {
  std::initializer_list<std::uint32_t> ids;
  bool whole_id;  // the row names whole ids, not low 16 bits
  const char* driver;
  const char* light_source;
};

// The first matching row wins, so whole-id rows have to precede the low-bits rows. Otherwise
// 0x20402 would be caught by the row for 0x0402.
const illumination_row illumination_table[] = {
    {{0x20102, 0x20104}, true, "LDX1", ""},
    {{0x20401, 0x20402}, true, "LDX2", ""},
    {{0x0000}, false, "none", "none"},
    {{0x0201, 0x0202}, false, "LDX4", "laser"},
    {{0x0210}, false, "LDX4", "led"},
    {{0x0301, 0x0311}, false, "LDX5", "led12"},
    {{0x0302, 0x0305, 0x0306}, false, "LDX5", "laser8"},
    {{0x0304}, false, "LDX5", "laser4"},
    {{0x0312}, false, "LDX5", "led8"},
    {{0x0401, 0x0402}, false, "LDX2", "laser"},
    {{0x0405}, false, "LDX2", "vcsel940"},
    {{0x0500}, false, "LDX3", "laser"},
    {{0x0501}, false, "LDX3", "vcsel940a"},
    {{0x0502}, false, "LDX3", "vcsel940b"},
    {{0x0503}, false, "LDX3", "vcsel940c"},
    {{0x0504}, false, "LDX3", "led940"},
    {{0x0505}, false, "LDX3", "led940_120d"},
    {{0x0508}, false, "LDX3", "led850"},
    {{0x0509}, false, "LDX3", "led850_120d"},
    {{0x0601}, false, "LDX3_H", "vcsel940a"},
    {{0x0701}, false, "LDX3_L", "vcsel940a"},
};

// Entries are compared with an id whose low 16 bits are masked off, so an entry with any of those
// bits set could never match.
constexpr std::array<std::uint32_t, 10> sensors_720{0x100000, 0x200000, 0x210000, 0x220000, 0x230000,
                                                    0x240000, 0x300000, 0x400000, 0x420000, 0x430000};
constexpr std::array<std::uint32_t, 4> sensors_590{0x500000, 0x510000, 0x600000, 0x610000};

struct candidate_row {
  std::int32_t mode;
  std::int32_t frames_per_second;
  std::vector<std::uint32_t> uids;
};

// Never destroyed, as the library's other tables: a library thread may still
// read them while the process exits.
const std::vector<candidate_row>& candidates_720 = *new std::vector<candidate_row>{
    {0, 10, {0x0F0A}},
    {0, 20, {0x0F0D, 0x0F0E}},
    {0, 30, {0x0F01, 0x0F02, 0x0F03, 0x0F04}},
    {1, 10, {0x1008, 0x1009}},
    {1, 30, {0x1000, 0x1001, 0x1002, 0x1003, 0x1004}},
};

const std::vector<candidate_row>& candidates_280 = *new std::vector<candidate_row>{
    {1, 15, {0xEE03, 0xFE03}},
    {1, 30, {0xEE01, 0xEE02, 0xEE06, 0xFE01, 0xFE02, 0xFE06}},
    {1, 60, {0xEE04, 0xFE04}},
    {2, 30, {0xEF01, 0xEF02, 0xEF03, 0xEF06}},
    {3, 30, {0xEF11, 0xEF14}},
    {4, 15, {0xEFC3}},
    {4, 30, {0xEFC1, 0xEFC2}},
};

bool contains(std::span<const std::uint32_t> values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// A path without the placeholder is left unchanged, and a second occurrence stays in place.
void replace_first(std::string& path, const std::string& placeholder, const std::string& replacement) {
  if (const auto at = path.find(placeholder); at != std::string::npos) {
    path.replace(at, placeholder.size(), replacement);
  }
}

}  // namespace

std::uint32_t sensor_type(std::uint32_t software_id) {
  const auto upper = software_id & 0xFFFF0000u;
  if (contains(sensors_720, upper)) {
    return sensor_type_720;
  }
  if (contains(sensors_590, upper)) {
    return sensor_type_590;
  }
  // Reached only when neither list matched. For example, 0x00210305 was already taken as 0x210000,
  // 0x00020102 passes here, and 0x00050000 falls through to the warning.
  if (software_id < 0x40000) {
    return sensor_type_280;
  }
  log_warning("Return the default sensor type. Because software id 0x{:08x} is invalid", software_id);
  return sensor_type_280;
}

std::uint32_t embedded_row_count(std::uint32_t sensor_type) { return sensor_type == sensor_type_590 ? 3 : 2; }

illumination_folders illumination_folders_of(std::uint32_t software_id) {
  // These folders stand when no row matches the id.
  illumination_folders folders{"LDX1", "vcsel940"};
  for (const auto& row : illumination_table) {
    const auto key = row.whole_id ? software_id : (software_id & 0xFFFFu);
    if (std::find(row.ids.begin(), row.ids.end(), key) != row.ids.end()) {
      folders = {row.driver, row.light_source};
      break;
    }
  }
  const auto upper = software_id >> 16;
  // Applied after the lookup, so it prefixes the default driver too: 0x00400405 gives
  // "720ES2/LDX2" and "vcsel940".
  if (upper == 0x0040 || upper == 0x0043) {
    folders.driver = "720ES2/" + folders.driver;
  }
  return folders;
}

void expand_illumination_placeholders(std::string& path, std::uint32_t software_id) {
  const auto folders = illumination_folders_of(software_id);
  replace_first(path, "%ILLUMDRIVER%", folders.driver);
  // The closing percent sign keeps this from matching inside "%ILLUMDRIVER%".
  replace_first(path, "%ILLUM%", folders.light_source);
}

// If first is the smaller, the opening pass just swaps the two: 12 and 18 go to 18 and 12, then 12
// and 6, then 6 and 0, giving 6.
std::uint32_t gcd(std::uint32_t first, std::uint32_t second) noexcept {
  while (second != 0) {
    const auto remainder = first % second;
    first = second;
    second = remainder;
  }
  return first;
}

mode_candidates uid_candidates(std::uint32_t sensor_type, std::int32_t mode, std::int32_t frames_per_second) {
  const std::vector<candidate_row>* table = sensor_type == sensor_type_720   ? &candidates_720
                                            : sensor_type == sensor_type_280 ? &candidates_280
                                                                             : nullptr;
  // A sensor type without a table, such as 590, answers unknown_mode with no uids.
  if (table == nullptr) {
    return {};
  }
  mode_candidates answer;
  for (const auto& row : *table) {
    if (row.mode != mode) {
      continue;
    }
    // One row with this mode proves the mode known, so from here only the rate can be missing. For
    // type 720, mode 1 at 15 gives unknown_fps, while mode 2 never gets here and stays
    // unknown_mode.
    answer.result = mode_lookup::unknown_fps;
    if (row.frames_per_second == frames_per_second) {
      // The span views the row's own vector and stays valid after the return because the tables
      // are never destroyed.
      return {mode_lookup::found, row.uids};
    }
  }
  return answer;
}

}  // namespace tessera
