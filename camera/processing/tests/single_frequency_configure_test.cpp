/*
 * Checks what configure leaves behind in a single_frequency_processor: the output planes and their
 * sizes, the filter engine, the cyclic and direction tables, the default lens, the auto exposure
 * choice and the refusal of modes that do not fit. The tests configure a small hand-made mode and
 * then inspect the output, the tables or the engine. Where the setup shows only in results, they
 * build a simulated payload and call process, which needs the same image size that configure was
 * given. Refusals by configure are checked through its return value, the error record and the
 * captured log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "processor_fixture.h"
#include "tessera/testing/log_capture.h"
#include "ts_filter.h"

namespace tessera::testing {
namespace {

using plane_index = processor_output_t::plane_index;

// The default region covers the whole 32 x 24 image. A region reads left, top, width, height, so
// {2, 3, 20, 10} keeps 20 x 10 = 200 pixels.
configuration_data_t small_mode(roi_t region = {0, 0, 32, 24}) {
  auto configuration = hand_made_configuration({.width = 32, .height = 24});
  configuration.region_of_interest = region;
  return configuration;
}

// The cases are written positionally in the instantiation, so the order of the fields matters:
// {true, false, true, true} means cropped, no int16, float depth, radial. Swapping two of these
// bools would still compile and quietly test other combinations.
struct output_case {
  bool crop;
  bool int16;
  bool float_depth;
  bool radial;
};

class configure_outputs : public ::testing::TestWithParam<output_case> {};

TEST_P(configure_outputs, every_pair_and_count_follows_crop_and_the_output_properties) {
  const auto c = GetParam();
  const auto configuration = small_mode(c.crop ? roi_t{2, 3, 20, 10} : roi_t{0, 0, 32, 24});
  single_frequency_processor processor({});
  // The code starts at -5 so that the 0 expected after a success can only come from configure
  // writing to the record.
  tq720_error_details_t error{-5, ""};
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration),
                                  depth_properties(c.int16, c.float_depth, true, c.radial), {}, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.message, "success");
  const auto& planes = processor.output()->planes;
  const std::uint64_t count = c.crop ? 200 : 32 * 24;
  EXPECT_EQ(planes[plane_index::confidence].count, count);
  // Radial depth has no x and y planes beside it, so these stay absent even when their number
  // format is requested.
  const bool x_and_y = !c.radial;
  // An absent plane has to show it in both fields, with a count of 0 and a null pointer.
  const auto expect_pair = [&](plane_index index, bool present) {
    EXPECT_EQ(planes[index].count, present ? count : 0) << index;
    EXPECT_EQ(planes[index].data != nullptr, present) << index;
  };
  expect_pair(plane_index::depth_int16, c.int16);
  expect_pair(plane_index::x_int16, c.int16 && x_and_y);
  expect_pair(plane_index::y_int16, c.int16 && x_and_y);
  expect_pair(plane_index::depth_float, c.float_depth);
  expect_pair(plane_index::x_float, c.float_depth && x_and_y);
  expect_pair(plane_index::y_float, c.float_depth && x_and_y);
  // The distance is counted in elements: with the crop, depth begins 2 x 200 = 400 values after x,
  // without it 2 x 768 = 1536. For radial output x is null, so depth is subtracted from itself and
  // 0 is expected.
  if (c.int16) {
    // Depth is the third plane after x and y.
    EXPECT_EQ(static_cast<std::int16_t*>(planes[plane_index::depth_int16].data) -
                  static_cast<std::int16_t*>(planes[plane_index::x_int16].data ? planes[plane_index::x_int16].data
                                                                               : planes[plane_index::depth_int16].data),
              x_and_y ? static_cast<std::ptrdiff_t>(2 * count) : 0);
  }
  // Configuring alone does not make the output ready; that takes a successful process.
  EXPECT_EQ(processor.output()->ready, 0);
  const auto& info = processor.output_info()->planes;
  // The phase plane keeps its full 768 elements even when the output planes are cropped to 200.
  EXPECT_EQ(info[processor_output_info_t::phase].count, 32u * 24u);
  EXPECT_EQ(info[3], processor_plane{});
}

INSTANTIATE_TEST_SUITE_P(all, configure_outputs,
                         ::testing::Values(output_case{false, true, false, false},
                                           output_case{false, false, true, false}, output_case{false, true, true, true},
                                           output_case{true, true, false, false}, output_case{true, false, true, true},
                                           output_case{true, true, true, false}));

TEST(single_frequency_configure, filtering_off_or_post_preset_zero_makes_no_engine_and_reads_no_document) {
  // Each pair switches off one of the two conditions: filtering disabled with preset 1, then
  // filtering enabled with preset 0. Either one is enough to leave the engine out.
  for (const auto& [filtering, post] : {std::pair{0, 1u}, std::pair{1, 0u}}) {
    auto configuration = small_mode();
    configuration.tsfilter_preset_post = post;
    single_frequency_processor processor({});
    // These bytes are not valid JSON, so the success expected below shows that they were not
    // parsed. The string has to outlive the configure call, because the span only points into it.
    const std::string garbage = "not json";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size());
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration),
                                    depth_properties(true, false, false, false, filtering == 1), bytes, nullptr));
    EXPECT_EQ(processor.filter_engine(), nullptr);
    EXPECT_TRUE(processor.get_filters().empty());
  }
}

TEST(single_frequency_configure, the_presets_document_and_the_post_id_fail_with_their_records) {
  struct row {
    std::string document;
    std::uint32_t post;
    const char* message;
    std::string log;
  };
  const auto document = camera_presets_document();
  const std::string good(document.begin(), document.end());
  // The first document breaks off inside its array and fails in parsing, with an id that would
  // otherwise be found. The second one parses but holds no preset 77. Each row therefore reaches
  // just one of the two failures.
  const std::vector<row> rows{
      {"{\"tq280_filter_presets\": [", 1, "failed to load json filter presets",
       "Failed to load json filter presets - "},
      {good, 77, "failed to select filter preset", "Failed to load filter preset id 77 - "},
  };
  for (const auto& r : rows) {
    auto configuration = small_mode();
    configuration.tsfilter_preset_post = r.post;
    single_frequency_processor processor({});
    const log_capture log;
    tq720_error_details_t error{};
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(r.document.data()), r.document.size());
    EXPECT_FALSE(processor.configure(configuration, {}, pinhole_for(configuration),
                                     depth_properties(true, false, false, false, true), bytes, &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.message, r.message);
    bool logged = false;
    // Only the start of the text is compared, which leaves the details after the dash open. Or-ing
    // over all messages lets other log lines come before or after the expected one.
    for (const auto& m : log.messages()) logged |= m.level == spdlog::level::err && m.text.starts_with(r.log);
    EXPECT_TRUE(logged) << r.log;
  }
}

TEST(single_frequency_configure, the_post_preset_is_selected_with_the_range_and_blockage_snapshots) {
  auto configuration = small_mode();
  configuration.tsfilter_preset_post = 1;
  // This has to be set before configure, because the engine's preset takes over the switch and the
  // range at that point.
  configuration.detect_blk_parameters.enable_detect = true;
  single_frequency_processor processor({});
  const auto document = camera_presets_document();
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration),
                                  depth_properties(true, false, false, false, true), document, nullptr));
  const ts_filter* engine = processor.filter_engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->current_preset_id(), 1u);
  // The configuration holds metres and the preset millimetres, so a range of 2.5 becomes 2500.
  EXPECT_FLOAT_EQ(engine->current_preset().unambiguous_range, configuration.unambiguous_ranges[0] * 1000.0f);
  EXPECT_TRUE(engine->current_preset().keep_depth_for_blockage);
  // The list holds mutable pointers while the local one is const, so the cast is needed to compare
  // them. Both have to name the same engine.
  EXPECT_EQ(processor.get_filters(), std::vector<ts_filter*>{const_cast<ts_filter*>(engine)});
}

TEST(single_frequency_configure, cyclic_tables_by_kind_and_the_direction_tables) {
  const auto configuration = small_mode();
  calibration_entry calibration;
  calibration.cyclic_errors.resize(2);
  // Of the two entries, the one of kind 2 yields a table of 65536 values, while the one of kind 3
  // leaves its table empty.
  calibration.cyclic_errors[0].kind = 2;
  calibration.cyclic_errors[0].coefficients[0] = 30.0f;
  calibration.cyclic_errors[1].kind = 3;
  single_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, calibration, pinhole_for(configuration),
                                  depth_properties(true, false, false, false), {}, nullptr));
  EXPECT_EQ(processor.cyclic_table(0).size(), 65536u);
  EXPECT_TRUE(processor.cyclic_table(1).empty());
  const auto& cosine = processor.cosine_table();
  const auto& sine = processor.sine_table();
  EXPECT_EQ(cosine[0], 1.0f);
  EXPECT_EQ(sine[0], 0.0f);
  // A full turn is 32768 phase units, so index 8192 is a quarter turn, where the sine is 1 and the
  // cosine 0.
  EXPECT_NEAR(sine[8192], 1.0f, 1e-6f);
  EXPECT_NEAR(cosine[8192], 0.0f, 1e-4f);
  // The direction entries are scaled so that |cos| + |sin| = 1, not to unit length. At an eighth
  // of a turn, index 4096, both come to 0.5 instead of 0.707. The angle is kept, but code that
  // treats the pair as a unit vector would get wrong lengths.
  for (const std::size_t k : {1000u, 12345u, 20000u, 32767u}) {
    EXPECT_NEAR(std::fabs(cosine[k]) + std::fabs(sine[k]), 1.0f, 1e-6f) << k;
  }
  // Reconfigured without cyclic entries, nothing of the first table is left.
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration),
                                  depth_properties(true, false, false, false), {}, nullptr));
  EXPECT_TRUE(processor.cyclic_table(0).empty());
}

// Going from 64 x 48 down to 16 x 8 on one processor would expose anything kept from the first
// mode, such as counts or rays laid out for 3072 pixels. Every pixel is compared, since left-over
// values might show at only some positions.
TEST(single_frequency_configure, a_second_mode_reads_nothing_of_the_first) {
  single_frequency_processor processor({});
  const auto large = hand_made_configuration({.width = 64, .height = 48});
  const auto small = hand_made_configuration({.width = 16, .height = 8});
  const auto properties = depth_properties(true, true, true, false);
  ASSERT_TRUE(processor.configure(large, {}, pinhole_for(large), properties, {}, nullptr));
  ASSERT_TRUE(processor.configure(small, {}, pinhole_for(small), properties, {}, nullptr));
  EXPECT_EQ(processor.output()->planes[plane_index::depth_float].count, 16u * 8u);
  payload_request request;
  request.scene = wall_at(1200.0);
  request.lens = pinhole_for(small);
  const auto payload = build_payload(small, request);
  ASSERT_EQ(processor.process(small, {}, payload.data(), frame_meta(500), properties, 0, nullptr),
            (process_result{true, 0}));
  for (const float depth : plane_values<float>(processor.output()->planes[plane_index::depth_float])) {
    EXPECT_NEAR(depth, 1200.0f, 0.5f);
  }
  // A frame of another size than the configured one is not read.
  EXPECT_EQ(processor.process(large, {}, payload.data(), frame_meta(500), properties, 0, nullptr),
            (process_result{false, -1}));
}

TEST(single_frequency_configure, modes_that_do_not_fit_their_frame_are_refused_as_they_are) {
  struct row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one spoils a
    // copy of the good mode, and reason is what has to follow the common log prefix.
    void (*spoil)(configuration_data_t&);
    std::string reason;
  };
  // Several rows miss by the smallest step: a payload one byte short, or phase step 4 where the
  // components are numbered 0 to 3. The range of 32.768 m equals 32768 mm, one more than an int16
  // can hold, and prints as 32.768002 because that is the nearest float.
  const std::vector<row> rows{
      {"pixel size", [](auto& c) { c.bytes_per_pixel = 3; }, "bytes per pixel 3"},
      {"short payload", [](auto& c) { c.payload_size -= 1; }, "payload shorter than its components"},
      {"phase step", [](auto& c) { c.phase_steps[2] = 4; }, "phase step 4 beyond the components"},
      {"few steps", [](auto& c) { c.phase_steps.resize(3); }, "fewer than four phase steps"},
      {"hdr index",
       [](auto& c) {
         // Two microframes need twice the payload, so the size is doubled along with them;
         // otherwise the mode would also be too short. The pair has indices 0 and 1, which makes 2
         // the first one outside.
         c.number_of_microframes = 2;
         c.payload_size *= 2;
         c.processor_parameters.accumulate_iq_hdr_enable = true;
         c.processor_parameters.accumulate_iq_hdr_long_microframe_index = 2;
       },
       "HDR microframe index beyond the pair"},
      {"zero range", [](auto& c) { c.unambiguous_ranges[0] = 0.0f; }, "unambiguous range 0.000000"},
      {"huge range", [](auto& c) { c.unambiguous_ranges[0] = 32.768f; }, "unambiguous range 32.768002"},
      {"nan range", [](auto& c) { c.effective_unambiguous_range = NAN; }, "effective unambiguous range nan"},
      {"region",
       [](auto& c) {
         // 20 + 13 = 33, one column past the width of 32.
         c.region_of_interest = {20, 0, 13, 24};
       },
       "region outside the image"},
      {"no microframes", [](auto& c) { c.number_of_microframes = 0; }, "no microframes or no accumulation"},
  };
  for (const auto& r : rows) {
    single_frequency_processor processor({});
    const auto good = small_mode();
    const auto properties = depth_properties(true, false, false, false);
    // A good configure comes first so that there is an output to preserve. The refused call must
    // leave its counts and pointers as recorded in before.
    ASSERT_TRUE(processor.configure(good, {}, pinhole_for(good), properties, {}, nullptr));
    const processor_output_t before = *processor.output();
    auto spoiled = good;
    r.spoil(spoiled);
    const log_capture log;
    tq720_error_details_t error{};
    EXPECT_FALSE(processor.configure(spoiled, {}, pinhole_for(good), properties, {}, &error)) << r.name;
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.message, "unsupported configuration");
    EXPECT_TRUE(log.contains(spdlog::level::err, "Unsupported configuration - " + r.reason)) << r.name;
    EXPECT_EQ(*processor.output(), before) << r.name;
  }
}

TEST(single_frequency_configure, missing_intrinsics_fall_back_to_a_default_pinhole_with_a_warning) {
  auto configuration = small_mode();
  configuration.uid = 0x0F01;
  // Zero and NaN both count as missing, although fy is usable here. NaN needs its own case because
  // ordered comparisons with it are false, so a test such as fx <= 0 would let it through.
  for (const float focal : {0.0f, NAN}) {
    phasekit_intrinsics_t lens{};
    lens.fx = focal;
    lens.fy = 10.0f;
    const log_capture log;
    single_frequency_processor processor({});
    const auto properties = depth_properties(true, false, false, false);
    ASSERT_TRUE(processor.configure(configuration, {}, lens, properties, {}, nullptr));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "no lens intrinsics for uid 0x0F01, using a default pinhole"));
    // The default lens still gives a flat wall its distance.
    payload_request request;
    request.scene = wall_at(900.0);
    // This spells out the lens the processor has to fall back to: a focal length equal to the
    // width, 32, and the centre at (32 - 1) / 2 = 15.5 and (24 - 1) / 2 = 11.5.
    request.lens = phasekit_intrinsics_t{{0, 0}, 32.0f, 32.0f, 15.5f, 11.5f, 0, 0, 0, 0, 0};
    const auto payload = build_payload(configuration, request);
    ASSERT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(500), properties, 0, nullptr),
              (process_result{true, 0}));
    const auto depth = plane_values<std::int16_t>(processor.output()->planes[plane_index::depth_int16]);
    EXPECT_NEAR(depth[12 * 32 + 16], 900, 2);
    // The corner is where a wrong lens would show. Its ray is sqrt(1 + 0.484^2 + 0.359^2) = 1.168
    // times as long as its depth, so the wall is about 1051 mm away along it, and only matching
    // rays bring that back to 900.
    EXPECT_NEAR(depth[0], 900, 2);
  }
}

}  // namespace
}  // namespace tessera::testing

namespace tessera::testing {
namespace {

TEST(single_frequency_configure, auto_exposure_follows_the_algorithm_id) {
  auto configuration = hand_made_configuration({.width = 32, .height = 24});
  configuration.auto_exposure_parameters.roi = {0, 0, 32, 24};
  configuration.auto_exposure_parameters.subsampling_ratio_x = 1;
  configuration.auto_exposure_parameters.subsampling_ratio_y = 1;
  const auto properties = depth_properties(true, false, false, false);
  const std::vector<std::uint8_t> payload(configuration.payload_size);
  // Ids 0, 1 and 2 are known, 7 is not. An unknown id does not make configure fail: it prints a
  // line to stderr and leaves a processor that decides no exposure.
  for (const std::int32_t algorithm : {0, 1, 2, 7}) {
    configuration.auto_exposure_parameters.algo_id = algorithm;
    single_frequency_processor processor({});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    // The capture has to end before the next pass starts another, because gtest allows only one
    // stderr capture at a time.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("Error: Unknown auto exposure algorithm type.") != std::string::npos, algorithm == 7);
    // Without an object, and with an empty list, nothing is decided.
    EXPECT_EQ(processor.run_auto_exposure(configuration, payload.data(), frame_meta(100),
                                          configuration.auto_exposure_parameters, {}),
              (exposure_decision{}));
    // With the unknown id even a filled exposure list gives the default decision. For the known
    // ids only the empty list is checked here.
    if (algorithm == 7) {
      EXPECT_EQ(processor.run_auto_exposure(configuration, payload.data(), frame_meta(100),
                                            configuration.auto_exposure_parameters, {50, 100, 200}),
                (exposure_decision{}));
    }
  }
}

}  // namespace
}  // namespace tessera::testing
