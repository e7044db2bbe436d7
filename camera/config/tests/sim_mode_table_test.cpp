#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "generated_data.h"
#include "source_paths.h"

// The generator's per-mode tables of the simulated modules
// (sim_modes/<family>.json): every mode with a meta map or CSV tables, in
// uid order, with the sizes and rate the camera's configuration handler
// derives for it.
namespace tessera {
namespace {

using nlohmann::json;

const sequence_meta_reader meta_from_memory = [](std::span<const std::uint8_t> bytes) {
  return read_sequence_meta_data_from_memory(bytes, nullptr);
};

json table_of(const std::string& family) {
  return json::parse(testing::file_bytes(testing::data_dir() / "sim_modes" / (family + ".json")));
}

std::uint32_t uid_of(const json& entry) {
  return static_cast<std::uint32_t>(std::stoul(entry.at("uid").get<std::string>(), nullptr, 16));
}

// The uids of the family's mode sources that carry a meta map, and of the
// CSV modes its software ids may stream.
std::set<std::uint32_t> uids_with_meta(const std::string& family) {
  const std::filesystem::path sources(TQ_DATA_SOURCE_DIR);
  std::set<std::uint32_t> uids;
  for (const auto& entry : std::filesystem::directory_iterator(sources / "bundle" / "modes" / family)) {
    const auto mode = json::parse(testing::file_bytes(entry.path()));
    if (!mode.at("meta").empty()) {
      uids.insert(uid_of(mode));
    }
  }
  std::set<std::uint32_t> family_ids;
  for (const auto& id : testing::manifest().at("software_ids").at(family)) {
    family_ids.insert(id.get<std::uint32_t>());
  }
  const auto csv_modes = json::parse(testing::file_bytes(sources / "csv_modes" / "modes.json"));
  for (const auto& mode : csv_modes.at("modes")) {
    for (const auto& id : mode.at("software_ids")) {
      if (family_ids.contains(static_cast<std::uint32_t>(std::stoul(id.get<std::string>(), nullptr, 16)))) {
        uids.insert(uid_of(mode.at("entry")));
      }
    }
  }
  return uids;
}

std::uint64_t payload_of(const json& mode) {
  const auto count = [&](const char* field) { return mode.at(field).get<std::uint64_t>(); };
  return (count("embedded_rows") + count("height")) * count("components") * count("width") * count("microframes") *
         count("meta_frames") * count("bytes_per_pixel");
}

double period_of(const json& mode) {
  const auto value = [&](const char* field) { return mode.at(field).get<double>(); };
  return (value("components") * value("component_length") + value("uframe_dead_length")) * value("microframes") +
         value("frame_dead_length") + value("frame_su_length");
}

class sim_mode_table : public ::testing::TestWithParam<std::string> {};

TEST_P(sim_mode_table, lists_every_mode_with_meta_in_uid_order) {
  const auto& family = GetParam();
  const auto table = table_of(family);
  EXPECT_EQ(table.at("family"), family);
  std::vector<std::uint32_t> uids;
  for (const auto& mode : table.at("modes")) {
    uids.push_back(mode.at("uid").get<std::uint32_t>());
    const auto slots = mode.at("components").get<std::size_t>() * mode.at("microframes").get<std::size_t>();
    EXPECT_EQ(mode.at("frequencies").size(), slots) << uids.back();
    EXPECT_EQ(mode.at("phase_steps").size(), slots) << uids.back();
    EXPECT_EQ(mode.at("exttemp_location").size(), 2u) << uids.back();
    for (const auto* restated : {"address", "reset", "slave", "registers"}) {
      EXPECT_FALSE(mode.contains(restated)) << restated;
    }
  }
  EXPECT_TRUE(std::is_sorted(uids.begin(), uids.end()));
  const auto expected = uids_with_meta(family);
  EXPECT_EQ(std::set<std::uint32_t>(uids.begin(), uids.end()), expected);
  EXPECT_EQ(uids.size(), expected.size());
}

// Payload per frame times the frames the handler accumulates, geometry,
// format and rates as the library derives them, every mode under every
// software id of the family that allows it (the caller-style bundle holds
// the built-in modes and the CSV ones).
TEST_P(sim_mode_table, sizes_and_rates_are_what_the_configuration_handler_derives) {
  const auto& family = GetParam();
  const auto table = table_of(family);
  std::set<std::uint32_t> compared;
  for (const auto& id : testing::manifest().at("software_ids").at(family)) {
    tq720_configuration_handler handler((testing::data_dir() / "caller_bundle_dir").string());
    tq720_error_details_t error{};
    ASSERT_TRUE(handler.load_configurations(meta_from_memory, {}, id.get<std::uint32_t>(), &error)) << error.message;
    for (const auto& mode : table.at("modes")) {
      const auto uid = mode.at("uid").get<std::uint32_t>();
      if (!handler.contains(uid)) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << std::hex << uid << " for " << id.get<std::uint32_t>());
      const auto& configuration = handler.configuration_for_uid(uid);
      EXPECT_EQ(payload_of(mode) * configuration.accumulation_size, configuration.payload_size);
      EXPECT_EQ(mode.at("width").get<std::uint32_t>(), configuration.native_width);
      EXPECT_EQ(mode.at("height").get<std::uint32_t>(), configuration.native_height);
      EXPECT_EQ(mode.at("bytes_per_pixel").get<std::uint64_t>(), configuration.bytes_per_pixel);
      EXPECT_EQ(mode.at("stream_type").get<std::int32_t>(), configuration.stream_type);
      EXPECT_EQ(mode.at("embedded_rows").get<std::uint32_t>(), configuration.lines_to_skip);
      EXPECT_NEAR(1.0 / period_of(mode), configuration.real_frame_rate, 1e-4);
      EXPECT_NEAR(mode.at("frame_rate").get<double>(), configuration.user_frame_rate, 1e-4);
      compared.insert(uid);
    }
  }
  EXPECT_EQ(compared.size(), table.at("modes").size());
}

// One payload per family as the handler's golden values pin it.
TEST(sim_mode_table_payload, matches_the_golden_handler_values) {
  const std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> golden{
      {"tq720a", 0x0F01, 482ull * 4 * 640 * 4},
      {"tq280", 0xEE01, 242ull * 4 * 320 * 2},
      {"tq590a", 0x5902, 243ull * 4 * 320 * 2 * 2},
  };
  for (const auto& [family, golden_uid, payload] : golden) {
    const auto table = table_of(family);
    const auto& modes = table.at("modes");
    const auto uid = golden_uid;  // clang 14 cannot capture a structured binding in a lambda
    const auto mode =
        std::find_if(modes.begin(), modes.end(), [&](const json& entry) { return entry.at("uid") == uid; });
    ASSERT_NE(mode, modes.end()) << family;
    EXPECT_EQ(payload_of(*mode), payload) << family;
  }
}

INSTANTIATE_TEST_SUITE_P(families, sim_mode_table, ::testing::Values("tq720a", "tq280", "tq590a"));

}  // namespace
}  // namespace tessera
