/*
 * Checks the filter presets from their built-in values through the JSON reader to selection by id.
 * The built-ins are compared with a table, written to a document and read back, and compared with
 * the bundled document. The reader tests then start from such documents, spoil one spot, and look
 * at the error text and at the presets listed afterwards. Most tests make a new engine for each
 * document, because reading replaces the engine's preset list.
 */
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "preset_document.h"
#include "source_paths.h"

namespace tessera::engine_test {
namespace {

using json = nlohmann::json;

// Loads the list anew on each call, so a test can edit what it gets without changing what other
// calls return.
std::vector<filter_preset_t> builtins() { return load_builtin_filter_presets(); }

// A file that cannot be opened yields an empty string, which the reader then rejects with a parse
// error.
std::string bundle_document() {
  std::ifstream file(std::string(TQ_BUNDLE_SOURCE_DIR) + "/tq280_filter_presets.json");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every field of the nine built-ins, as the table of the built-ins lists
// them: one row per field that some built-in sets, one column per preset;
// every other field has its construction default in all nine.
TEST(builtin_presets, every_field_matches_the_table_of_the_nine) {
  struct field_row {
    const char* field;  // "group.key", or a preset-level key
    // The columns follow the order of the loaded presets, not their ids: column 3 is id 8 and
    // column 8 is id 65535. Fractions carry the f suffix because JSON holds them as doubles, and
    // 0.1f widened to double differs from 0.1.
    std::array<json, 9> values;
  };
  // clang-format off
  const field_row rows[] = {
    {"id", {1, 2, 3, 8, 9, 11, 13, 14, 65535}},
    {"name", {"mode1", "mode2", "mode3", "mode_pre_filtering_low_frequency", "mode_pre_filtering_high_frequency", "FILTER_1m_SF", "FILTER_5m_SF", "FILTER_5m_DF", "default_mode"}},
    {"unambiguous_range", {2449.2847f, 2449.2847f, 7347.854f, 3673.9299f, 2449.2847f, 1500.0f, 1500.0f, 1500.0f, 2449.2847f}},
    {"recursive_gaussian.spatial_sigma_confidence", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"body.iteration_count", {10, 10, 10, 3, 3, 6, 6, 5, 10}},
    {"body.boosting_coefficient", {1.0f, 1.0f, 1.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 1.0f}},
    {"body.temporal_weight", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.5f}},
    {"body.temporal_sigma", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.5f}},
    {"body.spatial_sigma_y_intercept", {10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 1.0f}},
    {"body.spatial_sigma_slope", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.5f}},
    {"anisotropic.enabled", {true, true, true, true, true, true, true, true, true}},
    {"anisotropic.spatial_iteration_count", {6, 6, 6, 3, 3, 6, 6, 5, 6}},
    {"anisotropic.spatial_sigma_y_intercept", {5.0f, 5.0f, 5.0f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 10.0f}},
    {"anisotropic.spatial_sigma_slope", {0.03f, 0.03f, 0.03f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.03f}},
    {"anisotropic.temporal_sigma_y_intercept", {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f}},
    {"anisotropic.temporal_sigma_slope", {0.006f, 0.006f, 0.006f, 0.0002f, 0.0002f, 0.0002f, 0.0002f, 0.0002f, 0.003f}},
    {"epsilon.spatial_process", {true, true, true, true, true, true, true, true, true}},
    {"epsilon.temporal_process", {true, true, true, true, true, true, true, true, true}},
    {"confidence.enabled", {true, true, true, false, false, true, true, true, true}},
    {"confidence.min_confidence", {10.0f, 10.0f, 10.0f, 0.0f, 0.0f, 5.0f, 5.0f, 7.0f, 5.0f}},
    {"confidence.min_reflectance_confidence", {65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f}},
    {"confidence.min_reflectance", {2.0f, 6.0f, 6.0f, 0.0f, 0.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
    {"confidence.max_reflectance", {65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f}},
    {"confidence.min_dark_pixel_confidence", {65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f}},
    {"kill_flyings.enabled", {true, true, true, false, false, true, true, true, false}},
    {"kill_flyings.max_delta_depth_far", {50, 50, 50, 25, 25, 50, 50, 50, 25}},
    {"kill_flyings.max_delta_depth_close", {50, 50, 50, 25, 25, 50, 50, 50, 25}},
    {"normal_based_kill_flyings.normal_max_angle", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
    {"confidence_sharpening.enabled", {false, false, false, false, false, true, true, true, false}},
    {"confidence_sharpening.min_confidence", {7, 7, 7, 7, 7, 7, 7, 14, 7}},
    {"confidence_sharpening.max_confidence", {100, 100, 100, 100, 100, 100, 100, 200, 100}},
    {"confidence_sharpening.max_distance", {2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500}},
    {"confidence_sharpening.use_as_post_process", {true, true, true, true, true, true, true, true, true}},
    {"holes_filling.enabled", {true, true, true, false, false, true, true, true, false}},
    {"bg_noise_removal.enabled", {true, true, true, false, false, true, true, true, false}},
    {"bg_noise_removal.max_distance_close", {10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {"bg_noise_removal.max_pixel_count_close", {10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {"bg_noise_removal.max_pixel_count_far", {10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {"saturation_filling.enabled", {true, true, true, false, false, true, true, true, false}},
    {"saturation_filling.max_pixel_count", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
  };
  // clang-format on
  const auto presets = builtins();
  // The loop uses the preset's position as the column, so more than nine presets would index past
  // the rows.
  ASSERT_EQ(presets.size(), 9u);
  for (std::size_t column = 0; column < presets.size(); ++column) {
    // Starts from a default-built preset, so a field that has no row is still compared, against
    // its construction default.
    json expected = preset_json(filter_preset_t{});
    for (const auto& row : rows) {
      const std::string field = row.field;
      const auto dot = field.find('.');
      // A name with a dot leads into the filters: "body.iteration_count" sets filters, body,
      // iteration_count, while "id" sets the preset's own key. A misspelt name would add a new key
      // here and make the comparison below fail.
      json& slot =
          dot == std::string::npos ? expected[field] : expected["filters"][field.substr(0, dot)][field.substr(dot + 1)];
      slot = row.values[column];
    }
    EXPECT_EQ(preset_json(presets[column]), expected) << presets[column].name;
    // The fields no document carries keep their construction values.
    const filter_preset_t& p = presets[column];
    // These fields are checked on the struct, since the JSON comparison above cannot notice a
    // change in them.
    EXPECT_EQ(p.holes_filling.min_valid_neighbors, 7);
    EXPECT_EQ(p.saturation_filling.depth_low, 0);
    EXPECT_EQ(p.saturation_filling.confidence_low, 0);
    EXPECT_EQ(p.saturation_filling.depth_high, 5000);
    EXPECT_EQ(p.saturation_filling.confidence_high, 10000);
    EXPECT_FALSE(p.keep_depth_for_blockage);
    EXPECT_FALSE(p.keep_confidence_for_blockage);
  }
}

// These are the values a field keeps when a document leaves its group out. Several differ from the
// built-ins: the two confidence limits are FLT_MAX here but 65535 in the nine, and the close pixel
// count is 307200, a full 640x480 frame, against 10.
TEST(builtin_presets, construction_defaults_are_the_documented_ones) {
  const filter_preset_t p;
  EXPECT_EQ(p.id, 1u);
  EXPECT_EQ(p.name, "mode1");
  EXPECT_EQ(p.unambiguous_range, 2449.2847f);
  EXPECT_EQ(p.confidence.min_reflectance_confidence, FLT_MAX);
  EXPECT_EQ(p.confidence.min_dark_pixel_confidence, FLT_MAX);
  EXPECT_EQ(p.labelization.max_components_ratio, 0.05926f);
  EXPECT_EQ(p.binning_confidence_scaling.scale_factor, 1.0f);
  EXPECT_EQ(p.bg_noise_removal.max_pixel_count_close, 307200);
  EXPECT_EQ(p.highly_reflective_aliased_pixels_detection.max_reflectance_high, 1000.0f);
}

// Covers writer and reader together: a field that one of them drops or rounds shows up by name in
// the list of differences.
TEST(preset_document, builtins_written_and_read_back_are_equal_field_by_field) {
  ts_filter engine(small_camera(), 32001);
  read_document(preset_document(builtins()), engine);
  const auto want = builtins();
  // Checked first because the loop indexes the engine's list by the size of the expected one.
  ASSERT_EQ(engine.presets().size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(differing_fields(engine.presets()[k], want[k]), std::vector<std::string>{}) << want[k].name;
  }
}

TEST(preset_document, the_bundle_document_equals_the_builtins_it_mirrors) {
  ts_filter engine(small_camera(), 32001);
  read_document(bundle_document(), engine);
  std::vector<std::uint32_t> ids;
  for (const auto& preset : engine.presets()) ids.push_back(preset.id);
  // The bundle carries six of the nine built-ins; 11, 13 and 14 are not in it. Pinning the ids
  // also matters for the loop below, where a preset whose id matches no built-in would be compared
  // with nothing.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3, 8, 9, 65535}));
  const json document = json::parse(bundle_document());
  const auto& listed = document.at("tq280_filter_presets").at("presets");
  // One index serves both the presets read and the JSON array, which relies on the reader keeping
  // the document's order.
  for (std::size_t k = 0; k < engine.presets().size(); ++k) {
    const filter_preset_t& read = engine.presets()[k];
    for (const auto& builtin : builtins()) {
      // Matched by id because positions differ: 65535 is sixth in the bundle and ninth among the
      // built-ins.
      if (builtin.id != read.id) continue;
      // Only the groups the document carries count; the rest keep defaults.
      filter_preset_t expected = builtin;
      if (!listed.at(k).at("filters").contains("binning_confidence_scaling")) {
        expected.binning_confidence_scaling = filter_preset_t{}.binning_confidence_scaling;
      }
      EXPECT_EQ(differing_fields(read, expected), std::vector<std::string>{}) << read.name;
    }
  }
}

json builtin_document() { return preset_document(builtins()); }

// The reader's cases, each a document and what reading it gives: the
// error text ("" for none) and the ids then listed.
TEST(preset_reader, documents_and_their_outcomes) {
  // Has id 1. The case with an object for the presets stores it under "a" and id 3 under "b"; JSON
  // objects iterate by key, so the ids come out as 1, 3 although "b" is written first.
  const json one_preset = preset_json(builtins()[0]);
  struct reader_case {
    const char* name;
    std::string text;
    // Only a prefix, so that the library's parse errors can be matched without their position and
    // detail.
    std::string error;  // a prefix of the error text
    // Presets read before the faulty one stay listed: a fault in the second preset leaves id 1,
    // one in the third leaves 1 and 2.
    std::vector<std::uint32_t> ids;
  };
  // Applies one edit to a fresh document of all nine built-ins, so each case has a single fault.
  auto edited = [](auto edit) {
    json document = builtin_document();
    edit(document);
    return document.dump();
  };
  // The numbers that fail at the end are fractions or floats out of range: 3e9 + 0.5 is beyond a
  // signed 32-bit field, 5e9 + 0.5 beyond the unsigned id, and 1e39 beyond the largest float,
  // about 3.4e38. Whole JSON numbers are treated differently and wrap, as the conversion test
  // shows.
  const reader_case cases[] = {
      {"other top key",
       json{{"tq720_filter_presets", json::object()}}.dump(),
       "element 'tq280_filter_presets' not found in the json file",
       {}},
      {"no presets key",
       json{{"tq280_filter_presets", json::object()}}.dump(),
       "element 'presets' not found in the json file",
       {}},
      {"presets null", json{{"tq280_filter_presets", {{"presets", nullptr}}}}.dump(), "", {}},
      {"presets empty", json{{"tq280_filter_presets", {{"presets", json::array()}}}}.dump(), "", {}},
      {"presets an object",
       json{{"tq280_filter_presets", {{"presets", {{"b", preset_json(builtins()[2])}, {"a", one_preset}}}}}}.dump(),
       "",
       {1, 3}},
      // Any other single value is taken as one preset, which a number cannot be.
      {"presets a single value",
       json{{"tq280_filter_presets", {{"presets", 5}}}}.dump(),
       "element 'name' not found in the json file",
       {}},
      {"no filters",
       edited([](json& d) { d["tq280_filter_presets"]["presets"][1].erase("filters"); }),
       "element 'filters' not found in the json file",
       {1}},
      {"body without mestimator_type",
       edited([](json& d) { drop_key(d, "body", "mestimator_type", 2); }),
       "element 'mestimator_type' not found in the json file",
       {1, 2}},
      {"group missing",
       edited([](json& d) { drop_group(d, "kill_flyings"); }),
       "element 'kill_flyings' not found in the json file",
       {}},
      {"key missing in a present optional group",
       edited([](json& d) { drop_key(d, "labelization", "max_components_ratio"); }),
       "element 'max_components_ratio' not found in the json file",
       {}},
      {"no name", edited([](json& d) { drop_key(d, "", "name"); }), "element 'name' not found in the json file", {}},
      {"flag given as a number",
       edited([](json& d) { set_value(d, "median", "enabled", 1); }),
       "[json.exception.type_error.302] type must be boolean, but is number",
       {}},
      {"name given as a number",
       edited([](json& d) { set_value(d, "", "name", 5); }),
       "[json.exception.type_error.302] type must be string, but is number",
       {}},
      {"number given as a flag",
       edited([](json& d) { set_value(d, "body", "iteration_count", true); }),
       "[json.exception.type_error.302] type must be number, but is boolean",
       {}},
      {"number given as a string",
       edited([](json& d) { set_value(d, "confidence", "min_confidence", "5"); }),
       "[json.exception.type_error.302] type must be number, but is string",
       {}},
      {"malformed text", "{\"tq280_filter_presets\": {\"presets\": [", "[json.exception.parse_error.101]", {}},
      {"empty text", "", "[json.exception.parse_error.101]", {}},
      {"fraction beyond the integer field",
       edited([](json& d) { set_value(d, "body", "iteration_count", 3e9 + 0.5); }),
       "invalid value of element 'iteration_count' in the json file",
       {}},
      {"number beyond the float range",
       edited([](json& d) { set_value(d, "confidence", "max_reflectance", 1e39); }),
       "invalid value of element 'max_reflectance' in the json file",
       {}},
      {"id fraction beyond 32 bits",
       edited([](json& d) { set_value(d, "", "id", 5e9 + 0.5); }),
       "invalid value of element 'id' in the json file",
       {}},
  };
  for (const auto& c : cases) {
    // A new engine each time, so the listed ids come from this document alone. The cases that
    // expect no ids also show that a failed read does not leave the built-in presets in the list.
    ts_filter engine(small_camera(), 32001);
    const std::string error = thrown_text([&] { read_document(c.text, engine); });
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
    // Needed beside the prefix check, because an empty expected text is a prefix of every error
    // and would let an unexpected failure pass.
    EXPECT_EQ(error.empty(), c.error.empty()) << c.name << ": " << error;
    std::vector<std::uint32_t> ids;
    for (const auto& preset : engine.presets()) ids.push_back(preset.id);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

// A missing key is reported as std::runtime_error, while malformed text lets the JSON library's
// own exception through. That type does not derive from std::runtime_error, so a caller that
// catches only the latter misses parse errors.
TEST(preset_reader, runtime_errors_and_library_errors_are_told_apart) {
  ts_filter engine(small_camera(), 32001);
  json document = builtin_document();
  drop_key(document, "body", "mestimator_type");
  EXPECT_THROW(read_document(document, engine), std::runtime_error);
  EXPECT_THROW(read_document(std::string("{"), engine), nlohmann::json::parse_error);
}

TEST(preset_reader, value_conversions) {
  struct conversion_case {
    const char* group;
    const char* key;
    json value;
    std::function<bool(const filter_preset_t&)> holds;
  };
  // Fractions are cut toward zero, so 10.7 becomes 10 and -3.9 becomes -3, not -4. Whole numbers
  // keep their low 32 bits: 2^32 + 7 becomes 7, 4294967295 becomes -1 in a signed field, and -1
  // becomes 4294967295 in the unsigned id. A float field accepts a whole number and takes the
  // nearest float to 0.1.
  const conversion_case cases[] = {
      {"body", "iteration_count", 10.7, [](const auto& p) { return p.body.iteration_count == 10; }},
      {"binning", "num_h", 2.7, [](const auto& p) { return p.binning.num_h == 2; }},
      {"bg_noise_removal", "max_delta_depth", -3.9,
       [](const auto& p) { return p.bg_noise_removal.max_delta_depth == -3; }},
      // JSON integers wrap modulo 2^32.
      {"kill_flyings", "max_close_range_distance", (std::uint64_t{1} << 32) + 7,
       [](const auto& p) { return p.kill_flyings.max_close_range_distance == 7; }},
      {"kill_flyings", "max_delta_depth_far", 4294967295ULL,
       [](const auto& p) { return p.kill_flyings.max_delta_depth_far == -1; }},
      {"", "id", -1, [](const auto& p) { return p.id == 4294967295u; }},
      {"confidence", "min_confidence", 7, [](const auto& p) { return p.confidence.min_confidence == 7.0f; }},
      {"confidence", "min_reflectance", 0.1, [](const auto& p) { return p.confidence.min_reflectance == 0.1f; }},
  };
  for (const auto& c : cases) {
    ts_filter engine(small_camera(), 32001);
    // A document with a single preset, so the edited value and the preset checked below belong
    // together.
    json document = preset_document({builtins()[0]});
    set_value(document, c.group, c.key, c.value);
    read_document(document, engine);
    ASSERT_EQ(engine.presets().size(), 1u) << c.key;
    EXPECT_TRUE(c.holds(engine.presets()[0])) << c.group << "." << c.key;
  }
}

TEST(preset_reader, absent_optional_groups_keep_the_defaults_and_unknown_members_are_ignored) {
  filter_preset_t preset = builtins()[0];
  // Values other than the defaults, so that finding the defaults after the read proves that these
  // groups were left out and not carried through.
  preset.labelization.max_components_ratio = 0.5f;
  preset.binning_confidence_scaling.scale_factor = 2.0f;
  // The false argument leaves the optional groups out of the document.
  json document = preset_document({preset}, false);
  set_value(document, "", "comment", "ignored");
  // An unknown member beside the presets list; the comment set above is one inside a preset.
  // Neither may cause an error.
  document["tq280_filter_presets"]["camera"] = {{"name", "x"}};
  ts_filter engine(small_camera(), 32001);
  read_document(document, engine);
  ASSERT_EQ(engine.presets().size(), 1u);
  EXPECT_EQ(engine.presets()[0].labelization.max_components_ratio, 0.05926f);
  EXPECT_EQ(engine.presets()[0].binning_confidence_scaling.scale_factor, 1.0f);
  EXPECT_FALSE(engine.presets()[0].invalid_pixel_categorization.enabled);
}

// Each rule's bad value fails the read naming its key while the step that
// uses it is enabled, and reads while that step is off.
TEST(preset_checks, a_bad_value_fails_only_where_a_step_would_use_it) {
  struct check_case {
    const char* group;
    const char* key;
    json bad;
    // Changes the preset before it is written, so the document carries the switches together with
    // the bad value.
    std::function<void(filter_preset_t&, bool)> enable;  // sets the step's switches on or off
  };
  // Switches on the named filter and turns the other two off, so a failure can only come from the
  // checks of that one. With on false all three are off.
  const auto iq_filter = [](const char* which) {
    return [which](filter_preset_t& p, bool on) {
      p.body.enabled = on && std::string(which) == "body";
      p.anisotropic.enabled = on && std::string(which) == "anisotropic";
      p.epsilon.enabled = on && std::string(which) == "epsilon";
    };
  };
  const auto bilateral = [](filter_preset_t& p, bool on) { p.bilateral.enabled = on; };
  const auto sharpening = [](filter_preset_t& p, bool on) {
    // The confidence step stays on in both runs, so the sharpening switch alone decides whether
    // the value is checked.
    p.confidence.enabled = true;
    p.confidence_sharpening.enabled = on;
  };
  const auto binning = [](filter_preset_t& p, bool on) { p.binning.enabled = on; };
  const auto binning_temporal = [](filter_preset_t& p, bool on) {
    // Binning itself stays on in both runs; only its temporal part is switched, which shows that
    // temporal_sigma is tied to that part.
    p.binning.enabled = true;
    p.binning.temporal_filter_enabled = on;
  };
  const auto labelling = [](filter_preset_t& p, bool on) {
    // Both steps are switched together, so the off run has neither of them left to use the label
    // ratio.
    p.bg_noise_removal.enabled = on;
    p.saturation_filling.enabled = on;
  };
  // The bad values sit just past a bound where there is one: 0 and 32 for the bilateral kernel, 1
  // and 17 for the body iterations. Very large counts are included as well. Some rules compare two
  // fields, and the error then names the field listed here: a min_confidence of 101 fails against
  // the maximum of 100.
  const check_case cases[] = {
      {"bilateral", "kernel_size", 0, bilateral},
      {"bilateral", "kernel_size", 32, bilateral},
      {"bilateral", "spatial_sigma", 0.0, bilateral},
      {"bilateral", "range_sigma", -1.0, bilateral},
      {"confidence_sharpening", "kernel_size", -3, sharpening},
      {"confidence_sharpening", "strength", 0.0, sharpening},
      {"confidence_sharpening", "min_confidence", -1, sharpening},
      {"confidence_sharpening", "min_confidence", 101, sharpening},  // above max_confidence 100
      {"confidence_sharpening", "max_confidence", 65536, sharpening},
      {"binning", "num_h", 0, binning},
      {"binning", "num_v", -2, binning},
      {"binning", "temporal_sigma", 0.0, binning_temporal},
      {"labelization", "max_components_ratio", -0.5, labelling},
      {"body", "iteration_count", 1, iq_filter("body")},
      {"body", "iteration_count", 17, iq_filter("body")},
      {"body", "iteration_count", 2000000000, iq_filter("body")},
      {"anisotropic", "spatial_iteration_count", 17, iq_filter("anisotropic")},
      {"anisotropic", "spatial_iteration_count", 2000000000, iq_filter("anisotropic")},
      {"anisotropic", "temporal_iteration_count", 2000000000, iq_filter("anisotropic")},
      {"body", "mestimator_type", 3, iq_filter("body")},
      {"body", "boosting_coefficient", -1.0, iq_filter("body")},
      {"body", "temporal_weight", -0.1, iq_filter("body")},
      {"body", "temporal_sigma", -0.1, iq_filter("body")},
      {"body", "spatial_sigma_y_intercept", 0.0, iq_filter("body")},
      {"body", "spatial_sigma_slope", 0.0, iq_filter("body")},
      {"anisotropic", "spatial_sigma_y_intercept", 0.0, iq_filter("anisotropic")},
      {"anisotropic", "spatial_sigma_weight", -1.0, iq_filter("anisotropic")},
      {"anisotropic", "temporal_sigma_weight", 0.0, iq_filter("anisotropic")},
      {"epsilon", "spatial_sigma_slope", -0.01, iq_filter("epsilon")},
      {"epsilon", "temporal_sigma_y_intercept", -1.0, iq_filter("epsilon")},
      {"epsilon", "spatial_verylow_threshold", -1, iq_filter("epsilon")},
      {"epsilon", "spatial_low_threshold", 54, iq_filter("epsilon")},
      {"epsilon", "temporal_low_threshold", -2, iq_filter("epsilon")},
      {"epsilon", "spatial_med_threshold", 0, iq_filter("epsilon")},  // below the low threshold 1
  };
  for (const auto& c : cases) {
    for (const bool on : {true, false}) {
      // Every field starts from a built-in that reads without error, so the one value set below is
      // the only possible cause of a failure.
      filter_preset_t preset = builtins()[0];
      c.enable(preset, on);
      json document = preset_document({preset});
      set_value(document, c.group, c.key, c.bad);
      ts_filter engine(small_camera(), 32001);
      const std::string error = thrown_text([&] { read_document(document, engine); });
      // The whole text is compared, so the error must name exactly this key. With the step off the
      // expected text is empty: the bad value is read without complaint.
      const std::string expected = on ? "invalid value of element '" + std::string(c.key) + "' in the json file" : "";
      EXPECT_EQ(error, expected) << c.group << "." << c.key << " = " << c.bad.dump() << (on ? " on" : " off");
    }
  }
}

// No switch is set here, unlike in the test above: the document keeps the built-ins' own settings,
// and the negative factor still fails the read.
TEST(preset_checks, the_scale_factor_is_checked_always) {
  json document = builtin_document();
  set_value(document, "binning_confidence_scaling", "scale_factor", -1.0);
  ts_filter engine(small_camera(), 32001);
  EXPECT_EQ(thrown_text([&] { read_document(document, engine); }),
            "invalid value of element 'scale_factor' in the json file");
}

// Works on an engine that has read no document, so the built-ins are there from construction. Id 4
// is not among them; the failed call must leave both the current preset and its id as they were.
TEST(preset_selection, by_id_on_the_builtins) {
  ts_filter engine(small_camera(), 32001);
  engine.select_preset(65535);
  EXPECT_EQ(engine.current_preset().name, "default_mode");
  EXPECT_EQ(engine.current_preset_id(), 65535u);
  EXPECT_EQ(thrown_text([&] { engine.select_preset(4); }), "tq280a error: unsupported preset : 4");
  EXPECT_EQ(engine.current_preset().name, "default_mode");
  EXPECT_EQ(engine.current_preset_id(), 65535u);
}

TEST(preset_selection, the_first_of_two_presets_with_one_id_wins) {
  auto first = builtins()[3];
  auto second = builtins()[4];
  // Gives the second preset id 8 as well. Only the id changes, so the name still tells which of
  // the two was selected.
  second.id = first.id;
  ts_filter engine(small_camera(), 32001);
  read_document(preset_document({first, second}), engine);
  engine.select_preset(8);
  EXPECT_EQ(engine.current_preset().name, "mode_pre_filtering_low_frequency");
}

// Id 1 is a built-in, so the error shows that reading an empty list replaced the built-ins and did
// not add to them.
TEST(preset_selection, an_empty_list_selects_nothing) {
  ts_filter engine(small_camera(), 32001);
  read_document(json{{"tq280_filter_presets", {{"presets", json::array()}}}}, engine);
  EXPECT_EQ(thrown_text([&] { engine.select_preset(1); }), "tq280a error: unsupported preset : 1");
}

}  // namespace
}  // namespace tessera::engine_test
