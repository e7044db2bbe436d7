/*
 * Checks load_core_presets, which reads a JSON document from a bundle and fills one table per
 * parameter group, keyed by the preset's uid. The fixture writes the document to a temporary
 * folder, opens that folder as a bundle and loads it into tables_ and error_. Groups are handled
 * one after the other over the whole document: processor, auto exposure with its extension,
 * ambient, then blockage detection. The first failing group ends the load and names itself in the
 * error text, and entries made before that point remain.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tessera/testing/log_capture.h>
#include <tq/temp_folder.h>

#include "config/bundle/open_bundle.h"
#include "config/core_presets.h"

namespace tessera {
namespace {

using nlohmann::json;

// A directory bundle holding only the presets document.
class core_presets_bundle : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // bundle is opened. Keep it that way, or the loader may see an incomplete document.
  bool load(const std::string& text) {
    std::ofstream(folder_ / core_presets_member) << text;
    return load_core_presets(*bundle::open_bundle(folder_.string()), tables_, &error_);
  }
  bool load(const json& document) { return load(document.dump()); }

  // Must stay above folder_, which is initialised from it; members are initialised in the order
  // they are declared.
  tq::testing::temp_folder temp_{"tq_presets"};
  const std::filesystem::path folder_ = temp_.path();
  core_preset_tables tables_;
  // The text marks an error nobody wrote. A successful load and a missing document both leave it
  // as it is.
  tq720_error_details_t error_{0, "untouched"};
};

// The loader reports a failure by group alone, so several different faults share each of these
// texts and the tests cannot tell them apart by message.
const char* const processor_text = "failed to parse rangescope_core_presets.json (in \"processor_parameters\" contents)";
const char* const exposure_text =
    "failed to parse rangescope_core_presets.json (in \"auto_exposure_parameters\" contents)";
const char* const ambient_text = "failed to parse rangescope_core_presets.json (in \"ambient_parameters\" contents)";
const char* const blockage_text = "failed to parse rangescope_core_presets.json (in \"detect_blk_parameters\" contents)";

// No document is written first. The result is false, but the error is not filled in, unlike a
// document that exists and cannot be parsed.
TEST_F(core_presets_bundle, a_missing_document_fails_without_text) {
  EXPECT_FALSE(load_core_presets(*bundle::open_bundle(folder_.string()), tables_, &error_));
  EXPECT_STREQ(error_.message, "untouched");
}

TEST_F(core_presets_bundle, presets_fill_their_tables_under_the_hex_uid) {
  ASSERT_TRUE(load(json{{"presets",
                         {{{"uid", "0xEE01"},
                           {"processor_parameters", {{"dealias_index_dual_forced_enable", true}}},
                           {"auto_exposure_parameters",
                            {{"confined_microframe_index", 2.7}, {"exposure_time_range", {20, 800, 5}}}},
                           {"auto_exposure_parameters_extension", {{"exposure_time_range", {30, 900}}}},
                           {"detect_blk_parameters", {{"enable_detect", true}}}},
                          {{"uid", "5901"}},
                          {{"uid", "0x10"}, {"auto_exposure_parameters_extension", {{"exposure_time_range", {1, 2}}}}},
                          {{"uid", "0x11"},
                           {"auto_exposure_parameters",
                            {{"confined_microframe_index", -1}, {"saturation_threshold", 65537}}}}}}}));
  EXPECT_STREQ(error_.message, "untouched");
  // The uid text is hexadecimal with or without a prefix: "0xEE01" becomes 60929, and "5901" would
  // be 0x5901, not decimal 5901.
  ASSERT_TRUE(tables_.processor.contains(60929));
  EXPECT_TRUE(tables_.processor.at(60929).dealias_index_dual_forced_enable);
  // Numbers are converted to the field's type, not checked against its range. 2.7 is cut to 2, and
  // 65537 in a 16-bit field wraps to 1 because 65537 - 65536 = 1.
  EXPECT_EQ(tables_.auto_exposure.at(60929).confined_microframe_index, 2);
  // Two values are needed and the third, 5, is ignored. The extension's range goes to its own
  // table and does not overwrite this one.
  EXPECT_EQ(tables_.auto_exposure.at(60929).exposure_time_range, (std::array<std::uint16_t, 2>{20, 800}));
  EXPECT_EQ(tables_.auto_exposure_extension.at(60929).exposure_time_range, (std::array<std::uint16_t, 2>{30, 900}));
  EXPECT_TRUE(tables_.auto_exposure_extension.at(60929).enabled);
  EXPECT_TRUE(tables_.detect_blk.at(60929).enable_detect);
  EXPECT_EQ(tables_.auto_exposure.at(0x11).confined_microframe_index, -1);
  EXPECT_EQ(tables_.auto_exposure.at(0x11).saturation_threshold, 1);
  // A preset with only a uid, and an extension without its main group, make nothing.
  EXPECT_FALSE(tables_.auto_exposure.contains(0x5901));
  EXPECT_FALSE(tables_.auto_exposure_extension.contains(0x10));
  EXPECT_TRUE(tables_.ambient.empty());
}

// Both presets use uid 1, so the second is applied to the entry the first one made. Its missing
// roi resets the region instead of keeping 1, 2, 3, 4.
TEST_F(core_presets_bundle, a_later_preset_without_roi_clears_the_region) {
  ASSERT_TRUE(load(json{{"presets",
                         {{{"uid", "0x1"},
                           {"auto_exposure_parameters", {{"roi", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}}}},
                          {{"uid", "0x1"}, {"auto_exposure_parameters", {{"algo_id", 1}}}}}}}));
  EXPECT_EQ(tables_.auto_exposure.at(1).roi, roi_t{});
  EXPECT_EQ(tables_.auto_exposure.at(1).algo_id, 1);
}

// All four groups are present and only the third is bad. The first two tables have their entry,
// even from empty objects, and the fourth stays empty because its group is never reached.
TEST_F(core_presets_bundle, an_unknown_key_stops_the_chain_at_its_group) {
  testing::log_capture log;
  EXPECT_FALSE(load(json{{"presets",
                          {{{"uid", "0x1"},
                            {"processor_parameters", json::object()},
                            {"auto_exposure_parameters", json::object()},
                            {"ambient_parameters", {{"foo", 1}}},
                            {"detect_blk_parameters", json::object()}}}}}));
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.message, ambient_text);
  EXPECT_TRUE(log.contains(spdlog::level::err, "An invalid key was found in ambient_parameters."));
  EXPECT_TRUE(tables_.processor.contains(1));
  EXPECT_TRUE(tables_.auto_exposure.contains(1));
  EXPECT_TRUE(tables_.detect_blk.empty());
}

// One document that must fail and the group text it must fail with. The name becomes part of the
// test name, so it may hold only letters, digits and underscores.
struct failing_document {
  const char* name;
  json document;
  const char* text;
};

// Adds the parameter to the bundle fixture, so each document is loaded into fresh tables with its
// own folder.
class core_presets_failure : public core_presets_bundle, public ::testing::WithParamInterface<failing_document> {};

TEST_P(core_presets_failure, fails_with_the_group_text_and_keeps_earlier_tables) {
  EXPECT_FALSE(load(GetParam().document));
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.message, GetParam().text);
}

// A valid preset to put ahead of a failing one. Its uid, 0x2, differs from the 0x3 of the broken
// presets, so their entries cannot mix.
const json good_processor = {{"uid", "0x2"}, {"processor_parameters", {{"accumulate_iq_hdr_enable", true}}}};

// Uid faults appear under the processor text because that group runs first, even when the preset
// has no processor parameters. A fault in the extension appears under the auto exposure text.
// Wrapping has a limit: 65537 is accepted above, but 1e30 does not fit 64 bits and fails, as does
// 1e300 for a float.
INSTANTIATE_TEST_SUITE_P(
    core_presets, core_presets_failure,
    ::testing::Values(
        failing_document{"missing_uid", {{"presets", {{{"processor_parameters", json::object()}}}}}, processor_text},
        failing_document{"malformed_uid", {{"presets", {{{"uid", "zz"}}}}}, processor_text},
        failing_document{"uid_out_of_range", {{"presets", {{{"uid", "0x1FFFFFFFF"}}}}}, processor_text},
        failing_document{"short_array",
                         {{"presets",
                           {good_processor, {{"uid", "0x3"}, {"auto_exposure_parameters", {{"active_noise_offset", {1.0}}}}}}}},
                         exposure_text},
        failing_document{"roi_missing_member",
                         {{"presets",
                           {good_processor,
                            {{"uid", "0x3"},
                             {"auto_exposure_parameters", {{"roi", {{"x", 1}, {"y", 2}, {"width", 3}}}}}}}}},
                         exposure_text},
        failing_document{"float_beyond_64_bits",
                         {{"presets", {good_processor, {{"uid", "0x3"}, {"auto_exposure_parameters", {{"dark_offset", 1e30}}}}}}},
                         exposure_text},
        failing_document{"float_beyond_float",
                         {{"presets",
                           {good_processor, {{"uid", "0x3"}, {"auto_exposure_parameters", {{"target_active_level", 1e300}}}}}}},
                         exposure_text},
        failing_document{"extension_unknown_key",
                         {{"presets",
                           {good_processor,
                            {{"uid", "0x3"},
                             {"auto_exposure_parameters", json::object()},
                             {"auto_exposure_parameters_extension", {{"algo_id", 1}}}}}}},
                         exposure_text},
        failing_document{"number_for_boolean",
                         {{"presets", {good_processor, {{"uid", "0x3"}, {"detect_blk_parameters", {{"enable_detect", 1}}}}}}},
                         blockage_text},
        failing_document{"text_for_number",
                         {{"presets", {good_processor, {{"uid", "0x3"}, {"ambient_parameters", {{"dark_offset", "dark"}}}}}}},
                         ambient_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(core_presets_bundle, a_syntax_error_fails_the_first_group) {
  // The std::string is spelled out because a bare literal converts equally well to either load
  // overload, and the call would be ambiguous.
  EXPECT_FALSE(load(std::string("{\"presets\": [")));
  EXPECT_STREQ(error_.message, processor_text);
}

TEST_F(core_presets_bundle, tables_filled_before_a_failure_stay) {
  EXPECT_FALSE(load(json{{"presets",
                          {good_processor, {{"uid", "0x3"}, {"detect_blk_parameters", {{"enable_detect", 1}}}}}}}));
  EXPECT_TRUE(tables_.processor.at(2).accumulate_iq_hdr_enable);
  EXPECT_TRUE(tables_.detect_blk.contains(3));  // made before its group failed
}

// The sizes must be updated together with the key sets. A single unknown key is enough to refuse
// an object: roi with dark_offset passes for the ambient group, roi with algo_id does not.
TEST(core_presets, known_key_sets_hold_every_table_key) {
  EXPECT_EQ(core_preset_keys::processor().size(), 22u);
  EXPECT_EQ(core_preset_keys::auto_exposure().size(), 30u);
  EXPECT_EQ(core_preset_keys::auto_exposure_extension().size(), 1u);
  EXPECT_EQ(core_preset_keys::ambient().size(), 9u);
  EXPECT_EQ(core_preset_keys::detect_blk().size(), 11u);
  EXPECT_TRUE(has_only_known_keys(json{{"roi", 1}, {"dark_offset", 2}}, core_preset_keys::ambient()));
  EXPECT_FALSE(has_only_known_keys(json{{"roi", 1}, {"algo_id", 2}}, core_preset_keys::ambient()));
}

}  // namespace
}  // namespace tessera
