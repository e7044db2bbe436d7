#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "config/record_keys.h"
#include "record_bytes.h"

// A directory bundle written by a test: a configuration list for one
// software id, a sequence member per mode whose bytes name the mode's uid,
// and whatever other members the test adds.
namespace tessera::testing {

struct list_mode {
  list_mode(std::uint32_t mode_uid) : uid(mode_uid) {}  // NOLINT: a bare uid reads as a default mode

  std::uint32_t uid = 0;
  std::string csv_prefix;
  std::uint32_t lines_to_skip = 2;
  std::uint32_t meta_frames = 1;
  std::optional<float> user_frame_rate;
  bool take_as_stored = false;
  std::string start_sequence = "modes/%ILLUM%/" + std::to_string(uid) + ".bin";
};

// One group of a kind: its software ids and its value.
struct id_group {
  std::vector<std::uint32_t> ids;
  std::vector<std::int32_t> value;
};

// Without `uid_groups` one group allows every mode to the software id.
inline bytes configuration_list_record(std::uint32_t software_id, const std::vector<list_mode>& modes,
                                       std::vector<std::int32_t> region = {}, std::vector<id_group> uid_groups = {}) {
  namespace list_keys = record_keys::configuration_list;
  namespace mode_keys = record_keys::mode_entry;
  namespace group_keys = record_keys::group;
  std::vector<std::int32_t> uids;
  for (const auto& mode : modes) {
    uids.push_back(static_cast<std::int32_t>(mode.uid));
  }
  const auto groups = [&](auto& packer, std::int32_t key, const std::vector<id_group>& list) {
    packer.pack(key);
    packer.pack_array(static_cast<std::uint32_t>(list.size()));
    for (const auto& group : list) {
      packer.pack_map(2);
      packer.pack(group_keys::software_ids);
      packer.pack(group.ids);
      packer.pack(group_keys::value_1);
      packer.pack(group.value);
    }
  };
  const auto group = [&](auto& packer, std::int32_t key, const std::vector<std::int32_t>& value) {
    groups(packer, key, {{{software_id}, value}});
  };
  return mp_record(packed([&](auto& packer) {
    packer.pack_map(region.empty() ? 3 : 4);
    groups(packer, list_keys::uid_groups, uid_groups.empty() ? std::vector<id_group>{{{software_id}, uids}} : uid_groups);
    group(packer, list_keys::default_uid_groups, uids);
    if (!region.empty()) {
      group(packer, list_keys::region_groups, region);
    }
    packer.pack(list_keys::modes);
    packer.pack_array(static_cast<std::uint32_t>(modes.size()));
    for (const auto& mode : modes) {
      packer.pack_map(mode.user_frame_rate ? 10 : 9);
      packer.pack(mode_keys::uid);
      packer.pack(static_cast<std::int32_t>(mode.uid));
      packer.pack(mode_keys::start_sequence);
      packer.pack(mode.start_sequence);
      packer.pack(mode_keys::stop_sequence);
      packer.pack(std::string("modes/STOP_SEQUENCE.bin"));
      packer.pack(mode_keys::name);
      packer.pack("mode_" + std::to_string(mode.uid));
      packer.pack(mode_keys::lines_to_skip);
      packer.pack(mode.lines_to_skip);
      packer.pack(mode_keys::meta_frames);
      packer.pack(mode.meta_frames);
      packer.pack(mode_keys::take_as_stored);
      packer.pack(mode.take_as_stored);
      packer.pack(mode_keys::csv_handoffs_prefix);
      packer.pack(mode.csv_prefix);
      packer.pack(mode_keys::compatible_uids);
      packer.pack(std::vector<std::int32_t>{});
      if (mode.user_frame_rate) {
        packer.pack(mode_keys::user_frame_rate);
        packer.pack(*mode.user_frame_rate);
      }
    }
  }));
}

inline void write_member(const std::filesystem::path& folder, const std::string& member, const std::string& text) {
  std::filesystem::create_directories((folder / member).parent_path());
  std::ofstream(folder / member, std::ios::binary) << text;
}

inline void write_member(const std::filesystem::path& folder, const std::string& member, const bytes& data) {
  write_member(folder, member, std::string(data.begin(), data.end()));
}

// Writes the list and one sequence member per mode (placeholders expanded
// for the software id's light source, given by the caller).
inline void write_list_bundle(const std::filesystem::path& folder, std::uint32_t software_id,
                              const std::vector<list_mode>& modes, const std::string& light_source,
                              std::vector<std::int32_t> region = {}) {
  write_member(folder, "configurations.bin", configuration_list_record(software_id, modes, std::move(region)));
  for (const auto& mode : modes) {
    auto path = mode.start_sequence;
    if (const auto at = path.find("%ILLUM%"); at != std::string::npos) {
      path.replace(at, 7, light_source);
    }
    write_member(folder, path, std::to_string(mode.uid));
  }
}

}  // namespace tessera::testing
