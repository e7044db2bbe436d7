/*
 * Assembles the JSON manifest from the loaded configuration source, the finished bundle members
 * and the EEPROM images. make_manifest joins the sections that the helpers build. Sizes, checksums
 * and group counts are taken from the generated bytes, while the mode details and software ids
 * come from the source. Nothing is written to disk here; the caller receives the document.
 */
#include "manifest.h"

#include <fmt/format.h>

#include "config/records/configuration_list.h"
#include "zip_writer.h"

namespace bundlegen {
namespace {

json member_entries(const member_map& members) {
  json entries = json::array();
  for (const auto& [path, data] : members) {
    entries.push_back({{"path", path}, {"size", data.size()}, {"crc32", crc32_of(data)}});
  }
  return entries;
}

json configuration_figures(const configuration_source& source, const member_map& members) {
  // The list is parsed back out of the generated member, so the counts below describe what a
  // reader of the bundle finds. A member map without configurations.bin makes at() throw.
  const auto [list, ok] = tessera::read_configuration_list(
      tessera::memory_block_source(members.at("configurations.bin")), nullptr);
  json modes = json::array();
  for (const auto& mode : source.modes) {
    // A mode without a rate gets an explicit null, so the key is present in every entry.
    json user_rate = nullptr;
    if (mode.user_frame_rate) {
      user_rate = *mode.user_frame_rate;
    }
    modes.push_back({{"uid", mode.uid},
                     {"family", mode.family},
                     {"name", mode.name},
                     {"take_as_stored", mode.take_as_stored},
                     {"user_frame_rate", user_rate},
                     {"features", mode.features},
                     {"compatible_uids", mode.compatible_uids}});
  }
  return {{"mode_count", list.modes.size()},
          {"uid_group_count", list.uid_groups.size()},
          {"default_uid_group_count", list.default_uid_groups.size()},
          {"calibration_fallback_group_count", list.calibration_fallback_groups.size()},
          {"region_group_count", list.region_groups.size()},
          {"temperature_limit_group_count", list.temperature_limit_groups.size()},
          {"flags", list.flags},
          {"production_fallback", list.production_fallback_name},
          {"modes", modes}};
}

json software_ids_by_family(const configuration_source& source) {
  json families = json::object();
  for (const auto& group : source.groups()) {
    // A group is filed under the family of its first uid alone, which relies on the uids of a
    // group sharing one family. A group without uids has no family to go by and is skipped.
    const auto uids = to_int32_list(source.file, require(source.file, group, "uids"), "uids");
    if (uids.empty()) {
      continue;
    }
    // The first access creates a null entry that push_back turns into a list. Later groups of the
    // same family append to it, and an id found in two groups is listed twice.
    auto& ids = families[source.mode(static_cast<std::uint32_t>(uids.front())).family];
    for (const auto id : source.group_ids(group)) {
      // The cast keeps large ids positive: 0x80000001 is written as 2147483649.
      ids.push_back(static_cast<std::uint32_t>(id));
    }
  }
  return families;
}

// Kind, offset and size are common to all records, and the kind text selects the rest. A kind
// outside the three branches yields just the common fields, so a new kind needs its own branch
// here.
json record_entry(const eeprom_record_info& record) {
  json entry{{"kind", record.kind}, {"offset", record.offset}, {"size", record.size}};
  if (record.kind == "production") {
    entry["magic"] = record.magic;
    entry["software_id"] = record.software_id;
    entry["serial_number"] = record.serial_number;
    entry["crc_valid"] = record.crc_valid;
  } else if (record.kind == "user_data") {
    json blocks = json::array();
    for (const auto& block : record.blocks) {
      blocks.push_back({{"key", block.key}, {"crc_valid", block.crc_valid}});
    }
    entry["blocks"] = blocks;
  } else if (record.kind == "calibration") {
    const auto& lens = record.intrinsics;
    entry["intrinsics"] = {{"fx", lens.focal_x},
                           {"fy", lens.focal_y},
                           {"cx", lens.centre_x},
                           {"cy", lens.centre_y},
                           {"k", lens.distortion}};
  }
  return entry;
}

json image_entries(const std::vector<eeprom_image>& images) {
  json entries = json::array();
  for (const auto& image : images) {
    json slaves = json::array();
    bool calibration_present = false;
    for (const auto& slave : image.slaves) {
      json records = json::array();
      for (const auto& record : slave.records) {
        records.push_back(record_entry(record));
        // One calibration record on any slave sets the flag for the whole image.
        calibration_present = calibration_present || record.kind == "calibration";
      }
      // The file name holds the address as two lowercase hex digits, while the "slave" field is a
      // plain number: address 0x51 gives ".51.bin" and 81.
      slaves.push_back({{"slave", slave.address},
                        {"file", fmt::format("eeprom/{}.{:02x}.bin", image.name, slave.address)},
                        {"records", records}});
    }
    entries.push_back({{"image", image.name}, {"calibration_present", calibration_present}, {"slaves", slaves}});
  }
  return entries;
}

}  // namespace

json make_manifest(const configuration_source& source, const member_map& members,
                   const std::vector<eeprom_image>& images, const std::vector<bad_fixture>& bad_zips) {
  json bad = json::array();
  for (const auto& fixture : bad_zips) {
    bad.push_back({{"file", fixture.file}, {"member", fixture.member}});
  }
  // A braced list made up of pairs that start with text becomes a JSON object, and ordered_json
  // keeps the keys in the order written here.
  return {{"member_count", members.size()},
          {"members", member_entries(members)},
          {"configuration_list", configuration_figures(source, members)},
          {"software_ids", software_ids_by_family(source)},
          {"eeprom_images", image_entries(images)},
          {"bad_zips", bad},
          {"bad_directories", json::array({"bad/dir_truncated_list"})}};
}

}  // namespace bundlegen
