/*
 * Loads the dual mode through the configuration handler and checks its frequencies, ranges and the
 * turn counts dealias_turns_of derives from them. One test takes the bundle as given; the other
 * copies it, switches forced dealiasing off in the copy's presets and loads that, so the edit must
 * be on disk before the handler is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "processing/dual_frequency_steps.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

// The dual mode of the tq720a as the bundle gives it: frequencies
// ascending, so that microframe 0 runs at the low one, and the turn counts
// dealiasing takes from its ranges.
namespace tessera {
namespace {

constexpr float half_light_speed = 149896224.0f;
constexpr std::uint32_t vga_dual = 0x1000;
constexpr std::uint32_t tq720a_software_id = 0x00200201u;

configuration_data_t dual_mode_of(const std::string& bundle) {
  const sequence_meta_reader reader = [](std::span<const std::uint8_t> bytes) {
    return read_sequence_meta_data_from_memory(bytes, nullptr);
  };
  tq720_configuration_handler handler(bundle);
  EXPECT_TRUE(handler.load_configurations(reader, {}, tq720a_software_id, nullptr));
  return handler.configuration_for_uid(vga_dual);
}

void expect_turns(const configuration_data_t& configuration, dealias_turns expected) {
  dealias_turns turns;
  ASSERT_TRUE(dealias_turns_of(configuration, turns));
  EXPECT_EQ(turns.m, expected.m);
  EXPECT_EQ(turns.n, expected.n);
  EXPECT_EQ(turns.k, expected.k);
}

TEST(dual_frequency_mode, the_bundle_lists_the_low_frequency_first_and_forces_one_low_turn) {
  const auto configuration = dual_mode_of("");
  ASSERT_EQ(configuration.modulation_frequencies, (std::vector<float>{40.8e6f, 61.2e6f}));
  ASSERT_EQ(configuration.unambiguous_ranges.size(), 2u);
  EXPECT_FLOAT_EQ(configuration.unambiguous_ranges[0], half_light_speed / 40.8e6f);
  EXPECT_FLOAT_EQ(configuration.unambiguous_ranges[1], half_light_speed / 61.2e6f);
  // The preset sets dealias_index_dual_forced_enable: the effective range
  // is the low frequency's.
  EXPECT_TRUE(configuration.processor_parameters.dealias_index_dual_forced_enable);
  EXPECT_FLOAT_EQ(configuration.effective_unambiguous_range, half_light_speed / 40.8e6f);
  // The effective range holds one low turn and 61.2 / 40.8 = 1.5 high ones, for which n is
  // expected to be 2; modulo m = 1 the inverse k is 0.
  expect_turns(configuration, {1, 2, 0});
}

TEST(dual_frequency_mode, without_forced_dealiasing_the_range_is_that_of_the_common_divisor) {
  const tq::testing::temp_folder folder("dual mode");
  const auto bundle = folder / "bundle copy";
  std::filesystem::copy(TQ_BUNDLE_DIR, bundle, std::filesystem::copy_options::recursive);
  const auto presets = bundle / "rangescope_core_presets.json";
  std::stringstream text;
  text << std::ifstream(presets).rdbuf();
  std::string document = text.str();
  const std::string forced = "\"dealias_index_dual_forced_enable\": true";
  // Equal first and last positions mean one match or none at all, npos on both sides, so the next
  // line rules out none before replace uses the position.
  ASSERT_EQ(document.find(forced), document.rfind(forced));
  ASSERT_NE(document.find(forced), std::string::npos);
  document.replace(document.find(forced), forced.size(), "\"dealias_index_dual_forced_enable\": false");
  // The temporary stream is flushed and closed at the end of this statement, before the handler
  // opens the copy.
  std::ofstream(presets, std::ios::trunc) << document;

  const auto configuration = dual_mode_of(bundle.string());
  EXPECT_FALSE(configuration.processor_parameters.dealias_index_dual_forced_enable);
  EXPECT_FLOAT_EQ(configuration.effective_unambiguous_range, half_light_speed / 20.4e6f);
  // 40.8 / 20.4 = 2 low turns and 61.2 / 20.4 = 3 high ones; k = 1 since 3 x 1 leaves 1 modulo 2.
  expect_turns(configuration, {2, 3, 1});
}

}  // namespace
}  // namespace tessera
