/*
 * Checks what a dual-frequency processor holds once it is configured, without ever processing a
 * frame. The tests take a small two-frequency mode, change one aspect of it, call configure, then
 * read back output planes, filter engines, lookup tables or the error record and log. Failure
 * cases check both channels: a short message with code -1 in the caller's record, and a more
 * specific line in the error log. The last two tests go on with a processor that is already
 * configured, one through select_preset and one through a second configure, to show which state
 * carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "dual_frequency_fixture.h"
#include "tessera/testing/log_capture.h"
#include "ts_filter.h"

namespace tessera::testing {
namespace {

using plane_index = processor_output_t::plane_index;

// Overrides the processing flag the helper returned, so that pre- and post-filter engines can be
// asked for independently: pre goes through processing, post through the last argument. Output
// stays int16 depth alone.
processing_properties engines(bool pre, bool post) {
  auto properties = depth_properties(true, false, false, false, post);
  properties.processing = pre ? 1 : 0;
  return properties;
}

struct output_case {
  bool crop;
  bool int16;
  bool float_depth;
  bool radial;
  bool x_and_y;
};

class dual_configure_outputs : public ::testing::TestWithParam<output_case> {};

// Configures without pre-filters and checks the plane table. A depth form brings its own x and y
// planes only if they are asked for and the depth is not radial; planes that are not present must
// have count 0 and a null pointer.
TEST_P(dual_configure_outputs, every_pair_follows_crop_and_the_output_properties) {
  const auto c = GetParam();
  const auto configuration = small_dual_mode(64, 16, c.crop ? roi_t{8, 2, 40, 10} : roi_t{});
  auto properties = depth_properties(c.int16, c.float_depth, c.x_and_y, c.radial);
  properties.processing = 0;
  dual_frequency_processor processor({});
  // Starts from a code that is neither success nor failure, so the 0 below proves that configure
  // writes the record on success too.
  tq720_error_details_t error{-5, ""};
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.message, "success");
  EXPECT_EQ(processor.crop_outputs(), c.crop ? 1 : 0);
  const auto& planes = processor.output()->planes;
  // Counts are in elements, not bytes: the 40 x 10 crop gives 400, the uncropped image 1024.
  const std::uint64_t count = c.crop ? 400 : 64 * 16;
  const bool x_and_y = c.x_and_y && !c.radial;
  EXPECT_EQ(planes[plane_index::confidence].count, count);
  EXPECT_NE(planes[plane_index::confidence].data, nullptr);
  // Offsets are in bytes from the start of the x, y, depth block. The base matters only for a
  // present plane, so it may stay null when that depth form is off.
  const auto expect_pair = [&](plane_index index, bool present, const void* base, std::uint64_t offset) {
    EXPECT_EQ(planes[index].count, present ? count : 0) << index;
    if (present) {
      EXPECT_EQ(static_cast<const char*>(planes[index].data) - static_cast<const char*>(base),
                static_cast<std::ptrdiff_t>(offset))
          << index;
    } else {
      EXPECT_EQ(planes[index].data, nullptr) << index;
    }
  };
  const void* base16 = planes[plane_index::depth_int16].data;
  const void* base_float = planes[plane_index::depth_float].data;
  // Depth is the third plane of its block, so stepping back two planes gives the start even when x
  // and y are not output. With 400 pixels int16 x, y and depth lie at bytes 0, 800 and 1600; float
  // planes at 0, 1600 and 3200.
  if (c.int16) base16 = static_cast<const std::int16_t*>(base16) - 2 * count;
  if (c.float_depth) base_float = static_cast<const float*>(base_float) - 2 * count;
  expect_pair(plane_index::depth_int16, c.int16, base16, 4 * count);
  expect_pair(plane_index::x_int16, c.int16 && x_and_y, base16, 0);
  expect_pair(plane_index::y_int16, c.int16 && x_and_y, base16, 2 * count);
  expect_pair(plane_index::depth_float, c.float_depth, base_float, 8 * count);
  expect_pair(plane_index::x_float, c.float_depth && x_and_y, base_float, 0);
  expect_pair(plane_index::y_float, c.float_depth && x_and_y, base_float, 4 * count);
  EXPECT_EQ(processor.output()->ready, 0);
  // Values 1 to 6 of the information record are 0; 7 to 12 the radial
  // depths with their counts and the two frequency confidences.
  const auto& info = processor.output_info()->planes;
  // A plane is a pointer and a count, so two record values make one entry: values 1 to 6 are
  // entries 0 to 2, and 7 to 12 are entries 3 to 5.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(info[k], processor_plane{}) << k;
  // The radial depths keep the native 64 x 16 = 1024 pixels even when the outputs are cropped to
  // 400.
  EXPECT_EQ(info[3], (processor_plane{const_cast<std::uint16_t*>(processor.radial_depth(0).data()), 1024}));
  EXPECT_EQ(info[4], (processor_plane{const_cast<std::uint16_t*>(processor.radial_depth(1).data()), 1024}));
  EXPECT_EQ(info[5].data, processor.frequency_confidence(0).data());
  // The last entry has no count: that field carries the address of the second frequency's
  // confidence. Code that reads it as a length would run far out of bounds.
  EXPECT_EQ(info[5].count, reinterpret_cast<std::uint64_t>(processor.frequency_confidence(1).data()));
}

// The fourth case is the one that asks for x and y together with radial depth, and so shows radial
// taking precedence.
INSTANTIATE_TEST_SUITE_P(
    all, dual_configure_outputs,
    ::testing::Values(output_case{false, true, false, false, true}, output_case{false, false, true, false, false},
                      output_case{false, true, true, false, true}, output_case{false, true, true, true, true},
                      output_case{true, true, false, false, false}, output_case{true, false, true, false, true},
                      output_case{true, true, true, true, false}, output_case{true, true, true, false, true}));

// Pre-filter engines come as a pair, one for each frequency, while there is a single post-filter.
// The lists keep their sizes of 2 and 1 when an engine is off; the entry is then null, so callers
// must test it before use.
TEST(dual_frequency_configure, engines_follow_their_flags_with_their_presets_and_ranges) {
  struct row {
    bool pre;
    bool post;
    std::uint32_t post_id;
  };
  const auto document = camera_presets_document();
  for (const row r : {row{true, true, 3}, row{true, false, 3}, row{false, true, 3}, row{true, true, 0}}) {
    SCOPED_TRACE(::testing::Message() << r.pre << r.post << r.post_id);
    auto configuration = small_dual_mode();
    configuration.tsfilter_preset_post = r.post_id;
    configuration.detect_blk_parameters.enable_detect = true;
    dual_frequency_processor processor({});
    ASSERT_TRUE(
        processor.configure(configuration, {}, pinhole_for(configuration), engines(r.pre, r.post), document, nullptr));
    const auto pre = processor.get_pre_filters();
    ASSERT_EQ(pre.size(), 2u);
    EXPECT_EQ(pre[0] != nullptr, r.pre);
    EXPECT_EQ(pre[1] != nullptr, r.pre);
    if (r.pre) {
      EXPECT_EQ(pre[0]->current_preset_id(), configuration.tsfilter_preset_pre_low_fmod);
      EXPECT_EQ(pre[1]->current_preset_id(), configuration.tsfilter_preset_pre_high_fmod);
      // Ranges are in metres in the configuration and in millimetres in the presets. A pre-filter
      // gets the range of its own frequency, the post-filter the effective range of the combined
      // pair.
      EXPECT_FLOAT_EQ(pre[0]->current_preset().unambiguous_range, configuration.unambiguous_ranges[0] * 1000.0f);
      EXPECT_FLOAT_EQ(pre[1]->current_preset().unambiguous_range, configuration.unambiguous_ranges[1] * 1000.0f);
      // Blockage detection is enabled here, yet only the post-filter keeps snapshots for it.
      EXPECT_FALSE(pre[0]->current_preset().keep_depth_for_blockage);
    }
    const auto post = processor.get_filters();
    ASSERT_EQ(post.size(), 1u);
    // Post preset id 0 means no post-filter, even when the output properties ask for one; the last
    // row covers this.
    const bool has_post = r.post && r.post_id != 0;
    EXPECT_EQ(post[0] != nullptr, has_post);
    if (has_post) {
      EXPECT_EQ(post[0]->current_preset_id(), r.post_id);
      EXPECT_FLOAT_EQ(post[0]->current_preset().unambiguous_range, configuration.effective_unambiguous_range * 1000.0f);
      EXPECT_TRUE(post[0]->current_preset().keep_depth_for_blockage);
      EXPECT_TRUE(post[0]->current_preset().keep_confidence_for_blockage);
    }
    // Without a post-filter engine there is no binning.
    std::int32_t h = 0;
    // Both factors start at 0, a value the check below would reject, so the call has to write 1
    // itself.
    std::int32_t v = 0;
    EXPECT_TRUE(processor.get_binning_factors(h, v));
    if (!has_post) {
      EXPECT_EQ(std::pair(h, v), std::pair(1, 1));
    }
  }
}

// Spoils either the presets document or a preset id and expects configure to fail. Messages are
// compared exactly, including the lower-case "failed" and upper-case "Failed" that differ between
// rows.
TEST(dual_frequency_configure, the_documents_and_ids_fail_with_their_four_records) {
  struct row {
    const char* name;
    bool pre;
    std::function<void(configuration_data_t&, std::string&)> spoil;
    const char* message;
    // Only the start of the log line. For document errors the text after the dash is left open, so
    // the parser's wording can change without breaking the test.
    std::string log;
  };
  const auto bundle_document = camera_presets_document();
  const std::string good(bundle_document.begin(), bundle_document.end());
  // Cut off inside the array, so it does not parse. The "post wrong type" row is valid JSON with a
  // number in place of the list, and must be reported the same way.
  const std::string malformed = "{\"tq280_filter_presets\": [";
  const std::vector<row> rows{
      {"pre document", true, [&](auto&, auto& d) { d = malformed; }, "failed to load json pre-filter presets",
       "Failed to load json pre-filter presets - "},
      {"pre id", true, [](auto& c, auto&) { c.tsfilter_preset_pre_high_fmod = 77; },
       "failed to select pre-filter preset",
       "Failed to load pre-filter preset id 77 - tq280a error: unsupported preset : 77"},
      {"post document", false, [&](auto&, auto& d) { d = malformed; }, "Failed to load json post-filter presets",
       "Failed to load json post-filter presets - "},
      {"post wrong type", false, [&](auto&, auto& d) { d = "{\"tq280_filter_presets\": 5}"; },
       "Failed to load json post-filter presets", "Failed to load json post-filter presets - "},
      {"post id", false, [](auto& c, auto&) { c.tsfilter_preset_post = 78; }, "failed to select post-filter preset",
       "Failed to load post-filter preset id 78 - tq280a error: unsupported preset : 78"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto configuration = small_dual_mode();
    std::string document = good;
    r.spoil(configuration, document);
    dual_frequency_processor processor({});
    const log_capture log;
    tq720_error_details_t error{};
    // Exactly one engine kind is asked for, so the failure can only come from the side the row
    // names.
    EXPECT_FALSE(processor.configure(configuration, {}, pinhole_for(configuration), engines(r.pre, !r.pre),
                                     bytes_of(document), &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.message, r.message);
    bool logged = false;
    for (const auto& m : log.messages()) logged |= m.level == spdlog::level::err && m.text.starts_with(r.log);
    EXPECT_TRUE(logged) << r.log;
  }
}

// Calibration entries are matched to the frequencies by index. The cyclic tables have 65536
// entries even when they correct nothing, whereas a gradient map exists only where its entry is
// enabled and is otherwise empty.
TEST(dual_frequency_configure, l1_tables_cyclic_tables_by_kind_and_gradient_maps) {
  const auto configuration = small_dual_mode();
  calibration_entry calibration;
  calibration.cyclic_errors.resize(2);
  calibration.cyclic_errors[0].kind = 2;
  calibration.cyclic_errors[0].coefficients[0] = 30.0f;
  // This entry sets a kind but no coefficients, and its table is expected to be full size and all
  // zero.
  calibration.cyclic_errors[1].kind = 3;
  calibration.gradient_errors.resize(2);
  calibration.gradient_errors[1].enable = 1;
  calibration.gradient_errors[1].coefficients[0] = 5.0f;
  dual_frequency_processor processor({});
  ASSERT_TRUE(
      processor.configure(configuration, calibration, pinhole_for(configuration), engines(false, false), {}, nullptr));
  const auto& table0 = processor.cyclic_error_lut(0);
  const auto& table1 = processor.cyclic_error_lut(1);
  ASSERT_EQ(table0.size(), 65536u);
  ASSERT_EQ(table1.size(), 65536u);
  EXPECT_TRUE(std::any_of(table0.begin(), table0.end(), [](std::int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::all_of(table1.begin(), table1.end(), [](std::int16_t v) { return v == 0; }));
  EXPECT_TRUE(processor.gradient_distortion_map(0).empty());
  EXPECT_EQ(processor.gradient_distortion_map(1).size(), 64u * 16u);

  const auto& cosine = processor.cos_l1_table();
  const auto& sine = processor.sin_l1_table();
  EXPECT_EQ(cosine[0], 1.0f);
  EXPECT_EQ(sine[0], 0.0f);
  // The tables are normalised so that |cos| + |sin| = 1, not to the unit circle. Index 8192 is a
  // quarter turn, so 4096 is 45 degrees, where both are 0.5 instead of 0.707.
  EXPECT_NEAR(cosine[4096], 0.5f, 1e-6f);
  EXPECT_NEAR(sine[4096], 0.5f, 1e-6f);
  EXPECT_NEAR(cosine[8192], 0.0f, 1e-6f);
  EXPECT_NEAR(sine[8192], 1.0f, 1e-6f);
}

// Parallax correction needs the direction field even though radial output has no x and y. Only the
// int16 field is built, with three components a pixel (3 x 64 x 16 = 3072 values), although float
// depth is requested as well.
TEST(dual_frequency_configure, parallax_builds_the_int16_field_even_with_radial_output) {
  const auto configuration = small_dual_mode();
  calibration_entry calibration;
  calibration.parallax = 1;
  dual_frequency_processor processor({});
  auto properties = depth_properties(true, true, false, true);
  properties.processing = 0;
  ASSERT_TRUE(processor.configure(configuration, calibration, pinhole_for(configuration), properties, {}, nullptr));
  EXPECT_EQ(processor.vector_field_int16().size(), 3u * 64u * 16u);
  EXPECT_TRUE(processor.vector_field_float().empty());
  const auto& record = processor.parallax_data(1);
  // Looks at raw bytes because the test only asks whether the record was filled in, not what it
  // holds.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  EXPECT_TRUE(std::any_of(bytes, bytes + sizeof(record), [](std::uint8_t b) { return b != 0; }));
}

// One field is spoiled in each row. The caller sees the same general message throughout, and the
// reason appears only in the log.
TEST(dual_frequency_configure, modes_it_cannot_read_safely_are_refused_untouched) {
  struct row {
    const char* name;
    std::function<void(configuration_data_t&)> spoil;
    std::string reason;
  };
  const std::vector<row> rows{
      {"three frequencies", [](auto& c) { c.modulation_frequencies.push_back(80e6f); }, "3 modulation frequencies"},
      {"one range", [](auto& c) { c.unambiguous_ranges.resize(1); }, "1 unambiguous ranges"},
      {"region outside",
       [](auto& c) {
         // 60 + 8 = 68 passes the right edge of the 64-pixel image, although the origin lies
         // inside it.
         c.region_of_interest = {60, 0, 8, 16};
       },
       "region outside the image"},
      {"empty region",
       [](auto& c) {
         c.region_of_interest = {0, 0, 0, 16};
       },
       "region outside the image"},
      {"step list short", [](auto& c) { c.phase_steps.resize(6); }, "phase step index 4 beyond the phase steps"},
      {"hdr frequency",
       [](auto& c) {
         c.processor_parameters.accumulate_iq_hdr_enable = true;
         // Two frequencies allow the indices 0 and 1, so 2 is the first one out of range.
         c.processor_parameters.accumulate_iq_hdr_frequency_index = 2;
       },
       "IQ HDR frequency index 2"},
      {"hdr microframe",
       [](auto& c) {
         c.processor_parameters.accumulate_iq_hdr_enable = true;
         c.processor_parameters.accumulate_iq_hdr_frequency_index = 1;
         c.processor_parameters.accumulate_iq_hdr_short_microframe_index = 0;
         // Neither index is 2, yet the refusal names microframe 2: the check applies to the
         // position that results in the frame, not just to the index as given.
         c.processor_parameters.accumulate_iq_hdr_long_microframe_index = 1;
       },
       "microframe 2 beyond the frame"},
      {"negative hdr microframe",
       [](auto& c) {
         c.processor_parameters.accumulate_iq_hdr_enable = true;
         c.processor_parameters.accumulate_iq_hdr_frequency_index = 0;
         c.processor_parameters.accumulate_iq_hdr_short_microframe_index = -1;
       },
       "HDR microframe index beyond the pair"},
      {"effective range", [](auto& c) { c.effective_unambiguous_range = c.unambiguous_ranges[1] * 0.4f; },
       "effective range below half a turn"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto configuration = small_dual_mode();
    r.spoil(configuration);
    dual_frequency_processor processor({});
    const log_capture log;
    tq720_error_details_t error{};
    EXPECT_FALSE(processor.configure(configuration, {}, pinhole_for(configuration),
                                     depth_properties(true, true, true, false), {}, &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.message, "unsupported configuration");
    EXPECT_TRUE(log.contains(spdlog::level::err, "Unsupported configuration - " + r.reason));
    // The refusal must come before any output is set up, so a processor that was never configured
    // still has none.
    EXPECT_EQ(processor.output(), nullptr);
  }
}

// select_preset works on the engines that configure created and does not make missing ones, so
// configure has to come first with the wanted engines enabled.
TEST(dual_frequency_configure, select_preset_reselects_the_engines_configure_made) {
  auto configuration = small_dual_mode();
  configuration.detect_blk_parameters.enable_detect = true;
  dual_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), engines(false, true),
                                  camera_presets_document(), nullptr));
  // Pre-filtering asked for without pre-filter engines.
  tq720_error_details_t error{};
  EXPECT_FALSE(processor.select_preset(configuration, 1, 1, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "failed to select preset");
  // The post engine takes another preset and keeps its snapshots.
  configuration.tsfilter_preset_post = 1;
  // Unlike configure, a successful select_preset leaves the caller's record alone: the 7 must
  // survive. Callers should go by the return value, not the code.
  error = {7, "untouched"};
  EXPECT_TRUE(processor.select_preset(configuration, 0, 1, &error));
  EXPECT_EQ(error.code, 7);
  const ts_filter* post = processor.get_filters()[0];
  EXPECT_EQ(post->current_preset_id(), 1u);
  // The snapshot flag and the range come from the configuration, so they must hold after the
  // switch to preset 1 as well.
  EXPECT_TRUE(post->current_preset().keep_depth_for_blockage);
  EXPECT_FLOAT_EQ(post->current_preset().unambiguous_range, configuration.effective_unambiguous_range * 1000.0f);
}

// Goes from a large uncropped mode with both engine kinds to a small cropped one with neither, to
// show what is rebuilt and what is kept. A non-null filter therefore does not prove that the
// current mode asked for it.
TEST(dual_frequency_configure, a_second_configure_rebuilds_for_the_new_mode) {
  const auto document = camera_presets_document();
  dual_frequency_processor processor({});
  const auto large = small_dual_mode(64, 16);
  const auto small = small_dual_mode(32, 8, {4, 2, 20, 4});
  ASSERT_TRUE(processor.configure(large, {}, pinhole_for(large), engines(true, true), document, nullptr));
  const ts_filter* first_post = processor.get_filters()[0];
  ASSERT_TRUE(processor.configure(small, {}, pinhole_for(small), engines(false, false), document, nullptr));
  // Engines not asked for stay; planes and records follow the new mode.
  EXPECT_EQ(processor.get_filters()[0], first_post);
  EXPECT_EQ(processor.crop_outputs(), 1);
  // The outputs follow the new crop, 20 x 4 = 80, while the radial depth below follows the new
  // native size, 32 x 8 = 256.
  EXPECT_EQ(processor.output()->planes[plane_index::confidence].count, 80u);
  EXPECT_EQ(processor.radial_depth(0).size(), 32u * 8u);
  EXPECT_EQ(processor.cos_l1_table()[0], 1.0f);
}

}  // namespace
}  // namespace tessera::testing
