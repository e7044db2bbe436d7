#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/bundle/stream_read_callable.h"
#include "config/records/software_id_list.h"
#include "tq720.h"

namespace tessera {

// One streaming mode as the configuration list states it.
struct configuration_mode_entry {
  std::uint32_t uid = 0xFFFFFFFF;
  std::uint32_t tsfilter_preset_pre_low_fmod = 8;
  std::uint32_t tsfilter_preset_pre_high_fmod = 9;
  std::uint32_t tsfilter_preset_post = 0;
  std::uint32_t meta_frames = 1;
  std::uint32_t lines_to_skip = 0;
  bool take_as_stored = false;
  // The largest float stands for "no user rate".
  float user_frame_rate = std::numeric_limits<float>::max();
  bool depth_conversion_enable = true;
  std::vector<std::int32_t> features;
  std::string start_sequence = "invalid";
  std::string stop_sequence = "invalid";
  std::string csv_handoffs_prefix;
  std::string name = "invalid";
  std::vector<std::int32_t> available_exposures;
  std::vector<std::int32_t> compatible_uids;

  bool operator==(const configuration_mode_entry&) const = default;
};

// [x, y, width, height] in pixels of a reference frame.
using region_group_value = std::array<std::int32_t, 4>;
// Two {minimum, maximum} temperature pairs.
using temperature_limit_pairs = std::array<std::pair<float, float>, 2>;

// The id lists of each group kind in stored order: "the first group that
// holds an id" follows it.
struct group_orders {
  std::vector<software_id_list> default_uid_groups;
  std::vector<software_id_list> calibration_fallback_groups;
  std::vector<software_id_list> uid_groups;
  std::vector<software_id_list> region_groups;
  std::vector<software_id_list> temperature_limit_groups;
};

struct configuration_list {
  // Values of keys 17 and 18, two that stay true, and the value of key 19.
  std::array<bool, 5> flags{true, true, true, true, true};
  std::string production_fallback_name;
  software_id_map<std::vector<std::int32_t>> default_uid_groups;
  software_id_map<std::string> calibration_fallback_groups;
  software_id_map<std::vector<std::int32_t>> uid_groups;
  software_id_map<region_group_value> region_groups;
  software_id_map<temperature_limit_pairs> temperature_limit_groups;
  std::vector<configuration_mode_entry> modes;
  group_orders group_order;
};

// The value of the first group, in stored order, whose ids hold the id.
template <typename Value>
const Value* first_group_value(const software_id_map<Value>& groups, const std::vector<software_id_list>& order,
                               std::uint32_t software_id) {
  for (const auto& ids : order) {
    if (std::find(ids.begin(), ids.end(), software_id) != ids.end()) {
      return &groups.at(ids);
    }
  }
  return nullptr;
}

// Reads "configurations.bin". On any failure the default list comes back
// with false. A wrongly typed scalar or key raises msgpack's type error,
// which is left to the caller.
std::pair<configuration_list, bool> read_configuration_list(stream_read_callable source,
                                                            tq720_error_details_t* error);

}  // namespace tessera
