/*
 * Checks how a preset id and the ranges of a configuration end up in one filter engine, in the
 * low, high and post engines together, and in an engine newly loaded from JSON text. The tests
 * build a configuration, run the selection on engines that start on mode1, and read back id,
 * range, sine table and keep flags. Failure cases also compare the caller's error record, and the
 * loader's log line, with fixed texts. Edited copies of the built-in document supply the broken
 * inputs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "preset_document.h"
#include "preset_selection.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"

namespace tessera::engine_test {
namespace {

using json = nlohmann::json;
using tessera::testing::log_capture;
using tessera::testing::scoped_log_level;

// Ranges are given in metres and reach the presets in millimetres: 3.0 becomes 3000 for a single
// engine and the low one, 2.5 becomes 2500 for the high one, and the effective 7.5 becomes 7500
// for the post engine of the dual selection.
configuration_data_t configuration(std::uint32_t post = 1, bool detect = true) {
  configuration_data_t c;
  c.tsfilter_preset_pre_low_fmod = 8;
  c.tsfilter_preset_pre_high_fmod = 9;
  c.tsfilter_preset_post = post;
  c.unambiguous_ranges = {3.0f, 2.5f};
  c.effective_unambiguous_range = 7.5f;
  c.detect_blk_parameters.enable_detect = detect;
  return c;
}

// Starts with a code and text that the selection does not write, so an assertion can tell an
// untouched record from one filled on failure. message() returns a std::string so that EXPECT_EQ
// compares the characters and not an address.
struct error_record {
  tq720_error_details_t record{7, "untouched"};
  std::string message() const { return record.message; }
};

TEST(select_post_filter_preset, selects_sets_the_range_and_the_keep_flags) {
  ts_filter engine(small_camera(), 32001);
  error_record error;
  ASSERT_TRUE(select_post_filter_preset(&engine, configuration(65535), 1, &error.record));
  EXPECT_EQ(engine.current_preset().name, "default_mode");
  EXPECT_EQ(engine.current_preset().unambiguous_range, 3000.0f);
  // The sine table has one entry per whole millimetre of range, so its size proves that the range
  // reached the tables and not just the preset field.
  EXPECT_EQ(engine.tables().sin_table.size(), 3000u);
  EXPECT_TRUE(engine.current_preset().keep_depth_for_blockage);
  EXPECT_TRUE(engine.current_preset().keep_confidence_for_blockage);
  EXPECT_EQ(error.record.code, 7);  // untouched on success
}

// Success and change are separate answers here: filtering other than 1, or post id 0, returns true
// yet selects nothing, while a missing id, engine or usable range returns false. In both groups
// the engine must stay as it was constructed.
TEST(select_post_filter_preset, cases_that_change_nothing_or_fail) {
  struct selection_case {
    const char* name;
    std::int32_t filtering;
    configuration_data_t configuration;
    bool with_engine;
    bool result;
  };
  configuration_data_t no_ranges = configuration(2);
  no_ranges.unambiguous_ranges.clear();
  configuration_data_t far_range = configuration(2);
  // 40 m would be 40000 mm, beyond the engine's invalid value 32001, so depths of that range could
  // not all be told from the invalid code.
  far_range.unambiguous_ranges = {40.0f};
  const selection_case cases[] = {
      {"filtering 0", 0, configuration(2), true, true},
      {"filtering 2 does not count", 2, configuration(2), true, true},
      {"post id 0", 1, configuration(0), true, true},
      {"missing id", 1, configuration(7), true, false},
      {"no engine", 1, configuration(2), false, false},
      {"no range", 1, no_ranges, true, false},
      {"range beyond the codes", 1, far_range, true, false},
  };
  for (const auto& c : cases) {
    // A new engine for each case keeps a selection made by one row from hiding in the next.
    ts_filter engine(small_camera(), 32001);
    error_record error;
    EXPECT_EQ(select_post_filter_preset(c.with_engine ? &engine : nullptr, c.configuration, c.filtering, &error.record),
              c.result)
        << c.name;
    EXPECT_EQ(engine.current_preset().name, "mode1") << c.name;
    // mode1's range of 2449.2847 mm gives 2449 entries; any other size would mean that a refused
    // selection had already rebuilt the tables.
    EXPECT_EQ(engine.tables().sin_table.size(), 2449u) << c.name;
    EXPECT_FALSE(engine.current_preset().keep_depth_for_blockage) << c.name;
    EXPECT_EQ(error.record.code, c.result ? 7 : -1) << c.name;
    EXPECT_EQ(error.message(), c.result ? "untouched" : "failed to select preset") << c.name;
  }
  // The error record is optional: a failure with a null record still just returns false.
  EXPECT_FALSE(select_post_filter_preset(nullptr, configuration(2), 1, nullptr));
}

TEST(select_dual_filter_presets, selects_all_three_engines) {
  ts_filter low(small_camera(), 32001), high(small_camera(), 32001), post(small_camera(), 32001);
  ASSERT_TRUE(select_dual_filter_presets(&low, &high, &post, configuration(3), 1, 1, nullptr));
  EXPECT_EQ(low.current_preset_id(), 8u);
  EXPECT_EQ(low.current_preset().unambiguous_range, 3000.0f);
  EXPECT_EQ(high.current_preset_id(), 9u);
  EXPECT_EQ(high.current_preset().unambiguous_range, 2500.0f);
  EXPECT_EQ(post.current_preset_id(), 3u);
  EXPECT_EQ(post.current_preset().unambiguous_range, 7500.0f);
  // The blockage flag goes to the post engine alone; the low engine is selected from the same
  // configuration and keeps it off.
  EXPECT_TRUE(post.current_preset().keep_depth_for_blockage);
  EXPECT_FALSE(low.current_preset().keep_depth_for_blockage);
}

TEST(select_dual_filter_presets, post_id_0_still_reselects_the_pre_filters) {
  ts_filter low(small_camera(), 32001), high(small_camera(), 32001), post(small_camera(), 32001);
  ASSERT_TRUE(select_dual_filter_presets(&low, &high, &post, configuration(0), 1, 1, nullptr));
  EXPECT_EQ(low.current_preset_id(), 8u);
  EXPECT_EQ(high.current_preset_id(), 9u);
  // Id 0 leaves the post engine on mode1 with its own range, so the effective 7.5 m is not applied
  // to it either.
  EXPECT_EQ(post.current_preset_id(), 1u);
  EXPECT_EQ(post.current_preset().unambiguous_range, 2449.2847f);
}

TEST(select_dual_filter_presets, a_failure_stops_at_the_failing_engine) {
  ts_filter low(small_camera(), 32001), high(small_camera(), 32001), post(small_camera(), 32001);
  read_document(preset_document({load_builtin_filter_presets()[4]}), low);  // only id 9: 8 is missing
  error_record error;
  EXPECT_FALSE(select_dual_filter_presets(&low, &high, &post, configuration(3), 1, 1, &error.record));
  EXPECT_EQ(error.message(), "failed to select preset");
  EXPECT_EQ(error.record.code, -1);
  // The low engine is selected first, so its failure leaves the high and post engines on preset 1
  // although their documents hold ids 9 and 3. The low engine also stays on preset 1, even though
  // the document it has just read lacks that id.
  EXPECT_EQ(low.current_preset_id(), 1u);
  EXPECT_EQ(high.current_preset_id(), 1u);
  EXPECT_EQ(post.current_preset_id(), 1u);
  EXPECT_EQ(high.current_preset().unambiguous_range, 2449.2847f);
  // A missing engine answers false the same way.
  EXPECT_FALSE(select_dual_filter_presets(nullptr, &high, &post, configuration(3), 1, 0, nullptr));
  // The two flags work separately: the first asks for the pre-filters, the second for the post
  // filter. Here the pre-filters are off and the null post engine alone causes the failure; in the
  // call before it is the null low engine.
  EXPECT_FALSE(select_dual_filter_presets(&high, &high, nullptr, configuration(3), 0, 1, nullptr));
}

std::string builtin_text() { return preset_document(load_builtin_filter_presets()).dump(); }

TEST(load_post_filter_engine, success_logs_its_two_debug_lines) {
  // The two expected lines are logged at debug, below spdlog's default level of info, so the level
  // has to be lowered before the load runs.
  const scoped_log_level debug(spdlog::level::debug);
  log_capture log;
  error_record error;
  const auto engine = load_post_filter_engine(small_camera(), builtin_text(), configuration(2), &error.record);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->current_preset_id(), 2u);
  EXPECT_EQ(engine->current_preset().unambiguous_range, 3000.0f);
  EXPECT_TRUE(engine->current_preset().keep_confidence_for_blockage);
  EXPECT_EQ(engine->invalid_value(), 32001);
  EXPECT_TRUE(log.contains(spdlog::level::debug, "Succeeded to load json filter presets."));
  EXPECT_TRUE(log.contains(spdlog::level::debug, "Succeeded to load filter preset id 2"));
  EXPECT_EQ(error.record.code, 7);
}

// Each failure of the step: the error line and the error record.
TEST(load_post_filter_engine, failures_give_their_texts) {
  struct failure_case {
    const char* name;
    std::string document;
    std::uint32_t post;
    std::string log_line;
    const char* record;
  };
  // Each call edits a fresh copy of the built-in document, so the rows cannot add up their damage.
  // The edits go to the first preset, the default index of the helpers.
  const auto edited = [](auto edit) {
    json document = preset_document(load_builtin_filter_presets());
    edit(document);
    return document.dump();
  };
  const failure_case cases[] = {
      {"missing key", edited([](json& d) { drop_key(d, "body", "mestimator_type"); }), 1,
       "Failed to load json filter presets - element 'mestimator_type' not found in the json file",
       "failed to load json filter presets"},
      {"type error", edited([](json& d) { set_value(d, "median", "enabled", 1); }), 1,
       "Failed to load json filter presets - [json.exception.type_error.302] type must be boolean, but is number",
       "failed to load json filter presets"},
      {"parse error", "{\"tq280_filter_presets\":", 1,
       "Failed to load json filter presets - [json.exception.parse_error.101]", "failed to load json filter presets"},
      {"bad preset value", edited([](json& d) {
         set_value(d, "bilateral", "kernel_size", 0);
         set_value(d, "bilateral", "enabled", true);
       }),
       1, "Failed to load json filter presets - invalid value of element 'kernel_size' in the json file",
       "failed to load json filter presets"},
      {"missing id", builtin_text(), 7, "Failed to load filter preset id 7 - tq280a error: unsupported preset : 7",
       "failed to select filter preset"},
      {"other document", json{{"tq720_filter_presets", json::object()}}.dump(), 1,
       "Failed to load json filter presets - element 'tq280_filter_presets' not found in the json file",
       "failed to load json filter presets"},
  };
  for (const auto& c : cases) {
    log_capture log;
    error_record error;
    EXPECT_EQ(load_post_filter_engine(small_camera(), c.document, configuration(c.post), &error.record), nullptr)
        << c.name;
    bool logged = false;
    for (const auto& message : log.messages()) {
      // Only the start of the message has to match, which lets the parse error row stop after the
      // exception id and leave out the library's wording and position.
      logged |= message.level == spdlog::level::err && message.text.rfind(c.log_line, 0) == 0;
    }
    EXPECT_TRUE(logged) << c.name;
    EXPECT_EQ(error.record.code, -1) << c.name;
    EXPECT_EQ(error.message(), c.record) << c.name;
  }
}

// The document and id 1 are both good, and the range of 33 m (33000 mm) alone is refused. The
// exception from setting it must therefore be reported as a failed selection, not as a failed
// document.
TEST(load_post_filter_engine, a_refused_range_is_a_selection_failure) {
  configuration_data_t c = configuration(1);
  c.unambiguous_ranges = {33.0f};
  log_capture log;
  error_record error;
  EXPECT_EQ(load_post_filter_engine(small_camera(), builtin_text(), c, &error.record), nullptr);
  EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to load filter preset id 1 - vector<T> too long"));
  EXPECT_EQ(error.message(), "failed to select filter preset");
}

}  // namespace
}  // namespace tessera::engine_test
