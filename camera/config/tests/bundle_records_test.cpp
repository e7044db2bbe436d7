/*
 * Parses the records of the generated bundles and EEPROM images and compares their fields with the
 * manifest. Bytes come from a bundle reader or an image file, pass through memory_block_source
 * into a record reader, and the resulting structure is checked. The image checks form a chain: one
 * test ties the image bytes to the manifest, another ties the manifest's lens values to the JSON
 * sources. Parsing and CRC validity are separate results, since a record with a wrong CRC is still
 * expected to parse.
 */
#include <array>
#include <filesystem>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "config/bundle/open_bundle.h"
#include "config/records/calibration_data.h"
#include "config/records/configuration_list.h"
#include "config/records/crc8.h"
#include "config/records/production_data.h"
#include "generated_data.h"
#include "record_bytes.h"
#include "source_paths.h"

namespace tessera {
namespace {

using testing::data_dir;
using testing::manifest;
using nlohmann::json;

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
// after a failure the caller goes on with whatever bytes came back.
std::vector<std::uint8_t> builtin_member(const std::string& path) {
  auto result = bundle::open_bundle("")->read(path);
  EXPECT_TRUE(result.ok) << path;
  return result.bytes;
}

TEST(BundleRecords, BuiltinConfigurationListMatchesTheManifest) {
  tq720_error_details_t error{};
  // The list reader returns the list first and the success flag second, while the production, user
  // data and calibration readers return the flag first.
  const auto [list, ok] = read_configuration_list(memory_block_source(builtin_member("configurations.bin")), &error);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(error.message, "success");
  const auto& figures = manifest()["configuration_list"];
  EXPECT_EQ(list.modes.size(), figures["mode_count"].get<std::size_t>());
  EXPECT_EQ(list.uid_groups.size(), figures["uid_group_count"].get<std::size_t>());
  EXPECT_EQ(list.default_uid_groups.size(), figures["default_uid_group_count"].get<std::size_t>());
  EXPECT_EQ(list.calibration_fallback_groups.size(), figures["calibration_fallback_group_count"].get<std::size_t>());
  EXPECT_EQ(list.region_groups.size(), figures["region_group_count"].get<std::size_t>());
  EXPECT_EQ(list.temperature_limit_groups.size(), figures["temperature_limit_group_count"].get<std::size_t>());
  EXPECT_EQ(list.flags, (figures["flags"].get<std::array<bool, 5>>()));
  EXPECT_EQ(list.production_fallback_name, figures["production_fallback"].get<std::string>());
  // The loop pairs modes by index, so both lists need the same length and order; a difference in
  // length stops the test before an index runs past the end.
  ASSERT_EQ(list.modes.size(), figures["modes"].size());
  for (std::size_t index = 0; index < list.modes.size(); ++index) {
    const auto& mode = list.modes[index];
    const auto& expected = figures["modes"][index];
    SCOPED_TRACE(expected["name"].get<std::string>());
    EXPECT_EQ(mode.uid, expected["uid"].get<std::uint32_t>());
    EXPECT_EQ(mode.name, expected["name"].get<std::string>());
    EXPECT_EQ(mode.take_as_stored, expected["take_as_stored"].get<bool>());
    // A null rate in the manifest corresponds to the largest float in the record, so it has to be
    // translated before the exact comparison.
    const float user_rate = expected["user_frame_rate"].is_null() ? std::numeric_limits<float>::max()
                                                                  : expected["user_frame_rate"].get<float>();
    EXPECT_EQ(mode.user_frame_rate, user_rate);
    EXPECT_EQ(mode.features, expected["features"].get<std::vector<std::int32_t>>());
    EXPECT_EQ(mode.compatible_uids, expected["compatible_uids"].get<std::vector<std::int32_t>>());
    // A find result of 0 means that the path starts with this text. The %ILLUMDRIVER% and %ILLUM%
    // placeholders are expected as they stand, not filled in.
    EXPECT_EQ(mode.start_sequence.find(expected["family"].get<std::string>() + "/%ILLUMDRIVER%/%ILLUM%/ID_"), 0u);
  }
}

TEST(BundleRecords, FlagsOffDirectoryDiffersFromTheBuiltinOnlyInTheListFlags) {
  const auto builtin = bundle::open_bundle("");
  const auto flags_off = bundle::open_bundle((data_dir() / "flags_off_bundle_dir").string());
  const auto list_bytes = flags_off->read("configurations.bin");
  ASSERT_TRUE(list_bytes.ok);
  const auto [list, ok] = read_configuration_list(memory_block_source(list_bytes.bytes), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(list.flags, (std::array<bool, 5>{false, false, true, true, false}));
  const auto [builtin_list, builtin_ok] =
      read_configuration_list(memory_block_source(builtin_member("configurations.bin")), nullptr);
  ASSERT_TRUE(builtin_ok);
  EXPECT_EQ(list.modes, builtin_list.modes);
  for (const auto& member : manifest()["members"]) {
    const auto path = member["path"].get<std::string>();
    // The list is the one member allowed to differ, so it is left out of the byte comparison; its
    // modes were compared above.
    if (path != "configurations.bin") {
      EXPECT_EQ(flags_off->read(path).bytes, builtin->read(path).bytes) << path;
    }
  }
}

TEST(BundleRecords, ProductionFallbackIsThePlaceholderRecord) {
  const auto bytes = builtin_member("production.bin");
  EXPECT_EQ(bytes, testing::placeholder_production_record());
  const auto [ok, production] = read_production_record(memory_block_source(bytes), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(production.software_id, 0x00500501u);
}

TEST(BundleRecords, CalibrationFallbacksAreTheIntrinsicsOnlyForm) {
  // The values are fx, fy, cx, cy and the distortion, which {} leaves at zero. The centres are the
  // middle of the pixel indexes: (640 - 1) / 2 = 319.5 and (480 - 1) / 2 = 239.5, and for 320x240
  // they are 159.5 and 119.5. All are exact as floats, so plain equality works.
  const std::vector<std::pair<std::string, intrinsics_t>> fallbacks{
      {"tq720a/calibration.bin", {476.0f, 476.0f, 319.5f, 239.5f, {}}},
      {"tq280/calibration.bin", {238.0f, 238.0f, 159.5f, 119.5f, {}}},
      {"tq590a/calibration.bin", {238.0f, 238.0f, 159.5f, 119.5f, {}}},
  };
  for (const auto& [path, intrinsics] : fallbacks) {
    const auto bytes = builtin_member(path);
    EXPECT_EQ(bytes.size(), 33u) << path;
    const auto [ok, calibration] = read_calibration_record(memory_block_source(bytes), nullptr);
    ASSERT_TRUE(ok) << path;
    EXPECT_EQ(calibration.intrinsics, intrinsics) << path;
    EXPECT_TRUE(calibration.modes.empty()) << path;
  }
}

TEST(BundleRecords, TruncatedListInADirectoryBundleFailsToRead) {
  for (const auto& folder : manifest()["bad_directories"]) {
    const auto reader = bundle::open_bundle((data_dir() / folder.get<std::string>()).string());
    const auto member = reader->read("configurations.bin");
    // The directory reader succeeds on the shortened list; the shortage comes to light in the
    // parser, as code -2.
    ASSERT_TRUE(member.ok);
    tq720_error_details_t error{};
    EXPECT_FALSE(read_configuration_list(memory_block_source(member.bytes), &error).second);
    EXPECT_EQ(error.code, -2);
    EXPECT_TRUE(reader->read("production.bin").ok);
  }
}

// Walks the user data blocks as the camera will: fmttype-t records from byte
// 4, each block closed by FF FF and its CRC.
std::vector<std::pair<std::uint16_t, bool>> user_data_blocks(const std::vector<std::uint8_t>& raw) {
  std::vector<std::pair<std::uint16_t, bool>> blocks;
  std::size_t position = 4;
  // A length byte below 3 ends the walk. The bound also keeps the walk moving, since the stride is
  // added to the position, and it leaves room in the closing record for FF FF and the CRC.
  while (position < raw.size() && raw[position] >= 3) {
    // The first record's length byte is the step for the whole block. With a stride of 8 from
    // position 4 and FF FF at 20, the CRC covers the 18 bytes 4 to 21 and is stored at 22, and the
    // next block starts at 28.
    const std::size_t stride = raw[position];
    std::size_t end = position;
    while (end + 2 < raw.size() && !(raw[end] == 0xFF && raw[end + 1] == 0xFF)) {
      end += stride;
    }
    // The key is big-endian: bytes 12 34 after the length byte give 0x1234.
    const auto key = static_cast<std::uint16_t>(raw[position + 1] << 8 | raw[position + 2]);
    // FF FF is itself covered by the CRC, hence end + 2. A wrong CRC is noted in the pair and does
    // not stop the walk.
    blocks.emplace_back(key, compute_crc8(raw.data() + position, end + 2 - position) == raw[end + 2]);
    position = end + stride;
  }
  return blocks;
}

void expect_record_matches(const std::vector<std::uint8_t>& image, const json& record) {
  const auto kind = record["kind"].get<std::string>();
  const auto offset = record["offset"].get<std::size_t>();
  SCOPED_TRACE(kind + " at " + std::to_string(offset));
  // The source runs to the end of the image and is not cut to the record, so the size compared
  // below is the one the reader worked out for itself.
  const auto source = memory_block_source(std::span(image).subspan(offset));
  if (kind == "production") {
    const auto [ok, production] = read_production_record(source, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(production.raw.size(), record["size"].get<std::size_t>());
    EXPECT_EQ(production.software_id, record["software_id"].get<std::uint32_t>());
    EXPECT_EQ(production.serial_number, record["serial_number"].get<std::string>());
    // Byte 4 of the raw record is the number of bytes covered, starting at byte 5; a 10 there
    // means bytes 5 to 14. The outcome is compared with the manifest because an invalid CRC may be
    // what the image is meant to hold.
    const bool crc_valid = compute_crc8(production.raw.data() + 5, production.raw[4]) == production.serial_crc;
    EXPECT_EQ(crc_valid, record["crc_valid"].get<bool>());
  } else if (kind == "user_data") {
    const auto [ok, user_data] = read_user_data_record(source, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(user_data.raw.size(), record["size"].get<std::size_t>());
    std::vector<std::pair<std::uint16_t, bool>> expected;
    for (const auto& block : record["blocks"]) {
      expected.emplace_back(block["key"].get<std::uint16_t>(), block["crc_valid"].get<bool>());
    }
    EXPECT_EQ(user_data_blocks(user_data.raw), expected);
  } else {
    // Any other kind is taken as a calibration, so a new kind of record needs its own branch
    // before this one.
    const auto [ok, calibration] = read_calibration_record(source, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(calibration.raw.size(), record["size"].get<std::size_t>());
    EXPECT_FALSE(calibration.modes.empty());
    const auto& lens = record["intrinsics"];
    EXPECT_EQ(calibration.intrinsics, (intrinsics_t{lens["fx"].get<float>(), lens["fy"].get<float>(),
                                                    lens["cx"].get<float>(), lens["cy"].get<float>(),
                                                    lens["k"].get<std::array<float, 5>>()}));
  }
}

TEST(EepromImages, RecordsReadAtTheirOffsetsAsTheManifestSays) {
  ASSERT_FALSE(manifest()["eeprom_images"].empty());
  for (const auto& image : manifest()["eeprom_images"]) {
    for (const auto& slave : image["slaves"]) {
      const auto file = slave["file"].get<std::string>();
      SCOPED_TRACE(file);
      const auto bytes = testing::file_bytes(data_dir() / file);
      ASSERT_EQ(bytes.size(), 4096u);
      for (const auto& record : slave["records"]) {
        // The bound is strict: offset plus size is at most 2047, which keeps each record within
        // the first half of the 4096-byte image.
        EXPECT_LT(record["offset"].get<std::size_t>() + record["size"].get<std::size_t>(), 2048u);
        expect_record_matches(bytes, record);
      }
    }
  }
}

// The manifest's lens of each calibration record is its source's.
TEST(EepromImages, CalibrationIntrinsicsAreTheSourceValues) {
  const auto source_of = [](const std::filesystem::path& path) {
    return json::parse(testing::file_bytes(std::filesystem::path(TQ_DATA_SOURCE_DIR) / "eeprom" / path));
  };
  // Counted so that the test fails when no calibration record was compared at all.
  std::size_t calibrations = 0;
  for (const auto& image : manifest()["eeprom_images"]) {
    const auto image_source = source_of(image["image"].get<std::string>() + ".json");
    for (std::size_t slave = 0; slave < image["slaves"].size(); ++slave) {
      const auto& records = image["slaves"][slave]["records"];
      for (std::size_t index = 0; index < records.size(); ++index) {
        if (records[index]["kind"] != "calibration") {
          continue;
        }
        // The manifest and the image's source are read with the same slave and record indexes, so
        // the generator has to keep their order. The record gives the name of a calibration, which
        // is a JSON file of its own.
        const auto name = image_source["slaves"][slave]["records"][index]["calibration"].get<std::string>();
        SCOPED_TRACE(image["image"].get<std::string>() + " with " + name);
        const auto calibration = source_of("calibration/" + name + ".json");
        const auto& lens = calibration["intrinsics"];
        const auto& listed = records[index]["intrinsics"];
        // The two sides name the fields differently, fx against focal_x for instance. Both are
        // read as float, so they are rounded alike before the comparison.
        EXPECT_EQ(listed["fx"].get<float>(), lens["focal_x"].get<float>());
        EXPECT_EQ(listed["fy"].get<float>(), lens["focal_y"].get<float>());
        EXPECT_EQ(listed["cx"].get<float>(), lens["centre_x"].get<float>());
        EXPECT_EQ(listed["cy"].get<float>(), lens["centre_y"].get<float>());
        EXPECT_EQ(listed["k"].get<std::vector<float>>(), lens["distortion"].get<std::vector<float>>());
        ++calibrations;
      }
    }
  }
  EXPECT_GT(calibrations, 0u);
}

TEST(EepromImages, GoodImagesAreValidThroughout) {
  for (const auto& image : manifest()["eeprom_images"]) {
    const auto name = image["image"].get<std::string>();
    // Full validity is asked of these three images alone; a new good image has to be added here to
    // be covered.
    if (name != "tq720a_single" && name != "tq280_good" && name != "tq590a_good") {
      continue;
    }
    SCOPED_TRACE(name);
    EXPECT_TRUE(image["calibration_present"].get<bool>());
    std::vector<std::string> kinds;
    for (const auto& record : image["slaves"][0]["records"]) {
      kinds.push_back(record["kind"].get<std::string>());
      // A record without a CRC entry counts as valid, and one without blocks gives an empty array,
      // so one loop serves all three kinds.
      EXPECT_TRUE(record.value("crc_valid", true));
      for (const auto& block : record.value("blocks", json::array())) {
        EXPECT_TRUE(block["crc_valid"].get<bool>());
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"production", "user_data", "calibration"}));
  }
}

TEST(EepromImages, BlankImageHoldsNoRecord) {
  const auto bytes = testing::file_bytes(data_dir() / "eeprom" / "blank.50.bin");
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto byte) { return byte == 0xFF; }));
  tq720_error_details_t error{};
  // The flag is first in this reader's result. The blank image has to fail at the search for the
  // magic value, before any field is interpreted.
  EXPECT_FALSE(read_production_record(memory_block_source(bytes), &error).first);
  EXPECT_STREQ(error.message, "could not find magic value");
}

}  // namespace
}  // namespace tessera
