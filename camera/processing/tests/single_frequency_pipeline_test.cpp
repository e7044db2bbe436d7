/*
 * Drives whole frames through process and checks the planes and the status that come out, from raw
 * formats, saturation, accumulation and HDR to calibration, corrections and the post filter. Scene
 * tests describe a scene, render it into a payload and pass it through process_scene or run, which
 * copy the planes into a processed value. Tests that need exact sums replace the I/Q conversion
 * with scripted_iq and ignore the payload's content. A processor has to be configured before run,
 * with a mode and calibration that match the frame, unless the mismatch is what is being tested.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "filter_preset.h"
#include "preset_document.h"
#include "processor_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/clock.h"
#include "tq/temp_folder.h"
#include "tq/win32/child_process.h"

namespace tessera::testing {
namespace {

using plane_index = processor_output_t::plane_index;

// The 16-bit converter of phasekit, as the camera's callable would do it.
bool phasekit_iq(const std::array<const std::uint8_t*, 4>& components, std::int16_t* i, std::int16_t* q,
                 std::uint64_t n) {
  // The library function returns 0 on success while the callable has to return true, hence the
  // comparison.
  return phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(components.data(), i, q, n) == 0;
}

// A callable that hands out fixed I and Q per call for pixel 0, the rest
// of the plane zero, and fails on the call numbered `fail_at` (from 1). Its
// processor has one worker, so that each call converts a whole plane.
struct scripted_iq {
  std::vector<std::pair<std::int16_t, std::int16_t>> values;
  // The default of 0 never matches, because the count is already 1 at the first comparison.
  int fail_at = 0;
  // The count sits behind a shared pointer so that copies of the callable raise the same number,
  // and so that the const call operator can raise it at all.
  std::shared_ptr<int> calls = std::make_shared<int>(0);

  bool operator()(const std::array<const std::uint8_t*, 4>&, std::int16_t* i, std::int16_t* q, std::uint64_t n) const {
    const int call = ++*calls;
    // A failing call returns before it writes to i and q, so their contents mean nothing
    // afterwards.
    if (call == fail_at) return false;
    std::fill_n(i, n, 0);
    std::fill_n(q, n, 0);
    const auto& v = values[static_cast<std::size_t>(call - 1) % values.size()];
    i[0] = v.first;
    q[0] = v.second;
    return true;
  }
};

// The vectors own their values, so these outlive the processor, which process_scene destroys on
// return. A depth plane that the mode does not produce stays an empty vector.
struct processed {
  process_result result;
  std::vector<std::int16_t> depth16;
  std::vector<float> depth_float;
  std::vector<std::uint16_t> confidence;
};

// Expects a configured processor. The planes are copied whatever the outcome, so the vectors are
// meaningful only together with result: after a failed frame they may hold anything the processor
// left there.
processed run(single_frequency_processor& processor, const configuration_data_t& configuration,
              const std::vector<std::uint8_t>& payload, const processing_properties& properties,
              const calibration_entry& calibration = {}, const orla_meta_data& meta = frame_meta(500),
              tq720_error_details_t* error = nullptr) {
  processed out;
  out.result = processor.process(configuration, calibration, payload.data(), meta, properties, 0, error);
  const auto& planes = processor.output()->planes;
  if (planes[plane_index::depth_int16].data) out.depth16 = plane_values<std::int16_t>(planes[plane_index::depth_int16]);
  if (planes[plane_index::depth_float].data) out.depth_float = plane_values<float>(planes[plane_index::depth_float]);
  // Confidence needs no null check, because it is present whichever depth planes are selected.
  out.confidence = plane_values<std::uint16_t>(planes[plane_index::confidence]);
  return out;
}

// Processes one payload of `configuration` showing `scene`.
processed process_scene(const configuration_data_t& configuration, const payload_request& request,
                        const processing_properties& properties, compute_iq_callback callable = {},
                        const calibration_entry& calibration = {}) {
  // The processor lives for this one frame. EXPECT is used because ASSERT leaves the function
  // without a value and therefore does not compile in one that returns something.
  single_frequency_processor processor(std::move(callable));
  EXPECT_TRUE(processor.configure(configuration, calibration, pinhole_for(configuration), properties, {}, nullptr));
  return run(processor, configuration, build_payload(configuration, request), properties, calibration);
}

// Takes the same pinhole that process_scene passes to configure, so that the scene and the
// processor trace equal rays.
payload_request scene_request(const configuration_data_t& configuration, sim::scene::scene scene) {
  payload_request request;
  request.scene = std::move(scene);
  request.lens = pinhole_for(configuration);
  return request;
}

TEST(single_frequency_pipeline, every_raw_format_and_the_callable_give_the_wall) {
  struct row {
    const char* name;
    std::uint64_t bytes;
    sim::scene::raw_format format;
    bool callable;
  };
  // The callable row sends the same 12-bit data through the injected converter, so both conversion
  // paths have to meet the same bounds. The byte count and the format belong together: one tells
  // the processor how wide a pixel is, the other how the payload is written.
  for (const row& r : {row{"12-bit", 2, sim::scene::raw_format::signed12, false},
                       row{"12-bit callable", 2, sim::scene::raw_format::signed12, true},
                       row{"24-bit container", 4, sim::scene::raw_format::container24, false}}) {
    const auto configuration = hand_made_configuration({.width = 64, .height = 48, .bytes_per_pixel = r.bytes});
    // Half reflective, so that no tap saturates this close.
    auto request = scene_request(configuration, wall_at(800.0, 0.5));
    request.format = r.format;
    const auto out = process_scene(configuration, request, depth_properties(true, true, false, false),
                                   r.callable ? compute_iq_callback(phasekit_iq) : compute_iq_callback{});
    ASSERT_EQ(out.result, (process_result{true, 0})) << r.name;
    for (std::size_t k = 0; k < out.depth16.size(); ++k) {
      ASSERT_NEAR(out.depth16[k], 800, 2) << r.name << " " << k;
      ASSERT_NEAR(out.depth_float[k], 800.0f, 0.5f) << r.name << " " << k;
    }
  }
}

TEST(single_frequency_pipeline, a_saturated_patch_and_an_empty_background_carry_their_codes) {
  const auto configuration = hand_made_configuration({.width = 64, .height = 48});
  sim::scene::scene scene;
  // A bright box close to the lens fills the middle; nothing behind it.
  scene.boxes.push_back({{-0.02, -0.02, 0.15}, {0.02, 0.02, 0.2}, 1.0});
  // The codes are not distances, so the conversion from radial to planar depth must leave them
  // alone: 32002 for saturation and 32001 for no signal, equal in both planes and in both forms.
  for (const bool radial : {false, true}) {
    const auto out =
        process_scene(configuration, scene_request(configuration, scene), depth_properties(true, true, false, radial));
    ASSERT_EQ(out.result, (process_result{true, 0}));
    // Row 24, column 32 looks at the box, while pixel 0 looks past it into empty space.
    const std::size_t centre = 24 * 64 + 32;
    EXPECT_EQ(out.depth16[centre], 32002) << radial;
    EXPECT_EQ(out.depth_float[centre], 32002.0f) << radial;
    EXPECT_EQ(out.depth16[0], 32001) << radial;
    EXPECT_EQ(out.depth_float[0], 32001.0f) << radial;
  }
}

TEST(single_frequency_pipeline, accumulated_and_hdr_forms_give_the_wall) {
  struct row {
    const char* name;
    mode_shape shape;
    bool hdr;
    bool sum;
  };
  for (const row& r : {row{"accumulation 2", {.width = 32, .height = 24, .accumulation = 2}, false, false},
                       row{"microframes 2", {.width = 32, .height = 24, .microframes = 2}, false, false},
                       row{"hdr replace", {.width = 32, .height = 24, .microframes = 2}, true, false},
                       row{"hdr sum", {.width = 32, .height = 24, .microframes = 2}, true, true}}) {
    auto configuration = hand_made_configuration(r.shape);
    configuration.processor_parameters.accumulate_iq_hdr_enable = r.hdr;
    configuration.processor_parameters.accumulate_iq_hdr_sum_enable = r.sum;
    auto request = scene_request(configuration, wall_at(700.0, 0.5));
    request.exposures_us = {500.0, 150.0};
    const auto out = process_scene(configuration, request, depth_properties(true, false, false, false));
    ASSERT_EQ(out.result, (process_result{true, 0})) << r.name;
    for (const auto depth : out.depth16) ASSERT_NEAR(depth, 700, 2) << r.name;
  }
}

TEST(single_frequency_pipeline, hdr_keeps_the_short_values_where_the_long_microframe_saturates) {
  // Microframe 0 is the long one, 1 the short one (the defaults).
  auto configuration = hand_made_configuration({.width = 32, .height = 24, .microframes = 2});
  configuration.processor_parameters.accumulate_iq_hdr_enable = true;
  sim::scene::scene scene = wall_at(1000.0);
  scene.boxes.push_back({{-0.01, -0.01, 0.3}, {0.01, 0.01, 0.35}, 0.5});
  auto request = scene_request(configuration, scene);
  // At 500 us the near box saturates the long microframe, so its depth has to come from the 20 us
  // one. The wall behind it does not saturate and has to keep its 1000 mm.
  request.exposures_us = {500.0, 20.0};
  const auto out = process_scene(configuration, request, depth_properties(true, false, false, false));
  ASSERT_EQ(out.result, (process_result{true, 0}));
  EXPECT_NEAR(out.depth16[12 * 32 + 16], 300, 3);
  EXPECT_NEAR(out.depth16[0], 1000, 2);
  // Saturated in both microframes: the code.
  request.exposures_us = {2000.0, 2000.0};
  const auto both = process_scene(configuration, request, depth_properties(true, false, false, false));
  EXPECT_EQ(both.depth16[12 * 32 + 16], 32002);
}

TEST(single_frequency_pipeline, accumulation_saturation_is_sticky_and_sums_never_wrap) {
  auto configuration = hand_made_configuration({.width = 8, .height = 2, .accumulation = 3});
  const std::vector<std::uint8_t> payload(configuration.payload_size);
  // Radial output keeps the lens out of the result, so that pixel 0 shows the phase alone.
  const auto properties = depth_properties(true, false, false, true);
  // Each sequence gets a new processor and a new script, so the call count starts at 1 and the
  // three pairs are the three accumulations of one frame.
  const auto depth_of = [&](std::vector<std::pair<std::int16_t, std::int16_t>> values) {
    single_frequency_processor processor(scripted_iq{std::move(values)}, 1);
    EXPECT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    return run(processor, configuration, payload, properties).depth16[0];
  };
  // 32767 marks a saturated value and has to win wherever it comes. If the sums were merely
  // clamped, a mark in the first accumulation would be lost; the next line puts it last.
  EXPECT_EQ(depth_of({{32767, 32767}, {100, 0}, {100, 0}}), 32002);
  EXPECT_EQ(depth_of({{100, 0}, {100, 0}, {32767, 32767}}), 32002);
  // 3 x 20000 would wrap; held at 32766 it stays a valid phase 0.
  EXPECT_EQ(depth_of({{20000, 0}, {20000, 0}, {20000, 0}}), 0);
}

TEST(single_frequency_pipeline, a_failing_conversion_reports_flicker_and_leaves_zeroed_accumulators) {
  const auto configuration = hand_made_configuration({.width = 8, .height = 2, .accumulation = 2});
  const std::vector<std::uint8_t> payload(configuration.payload_size);
  const auto properties = depth_properties(true, false, false, true);
  // A quarter turn: Q only.
  single_frequency_processor processor(scripted_iq{{{0, 1000}}, 2}, 1);
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  tq720_error_details_t error{};
  const auto failed = run(processor, configuration, payload, properties, {}, frame_meta(500), &error);
  // A failed conversion is not reported as an error: the result is true with status 2 and the
  // record has code 0. A caller has to look at the status or at ready to learn that there is no
  // new frame.
  EXPECT_EQ(failed.result, (process_result{true, 2}));
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.message, "flicker detected");
  EXPECT_EQ(processor.output()->ready, 0);
  // The next frame starts from zero, not from the failed frame's partial sum.
  const auto next = run(processor, configuration, payload, properties);
  EXPECT_EQ(next.result, (process_result{true, 0}));
  EXPECT_EQ(processor.output()->ready, 1);
  // Calls 3 and 4 each give Q = 1000. A quarter turn is a quarter of the range, so metres x 1000 /
  // 4 gives the factor 250. The confidence of 2000 shows that the sums restarted: with the 1000 of
  // the failed frame left over it would be 3000.
  EXPECT_NEAR(next.depth16[0], configuration.unambiguous_ranges[0] * 250.0f, 1.0f);
  EXPECT_EQ(next.confidence[0], 2000);
}

TEST(single_frequency_pipeline, an_unsupported_pixel_size_changes_nothing) {
  const auto configuration = hand_made_configuration({.width = 8, .height = 2});
  single_frequency_processor processor({});
  const auto properties = depth_properties(true, false, false, false);
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  // Only the copy handed to process has the odd pixel size, while configure saw a valid mode. This
  // reaches the check inside process, whose message differs from the one configure gives.
  auto odd = configuration;
  odd.bytes_per_pixel = 3;
  tq720_error_details_t error{};
  const std::vector<std::uint8_t> payload(configuration.payload_size);
  EXPECT_EQ(processor.process(odd, {}, payload.data(), frame_meta(500), properties, 0, &error),
            (process_result{false, -1}));
  EXPECT_STREQ(error.message, "unsupported pixel size");
  EXPECT_EQ(processor.output()->ready, 0);
}

TEST(single_frequency_pipeline, each_calibrated_error_is_removed_and_shows_without_its_table) {
  const auto configuration = hand_made_configuration({.width = 64, .height = 48, .frequency_hz = 61.2e6f});
  // These temperatures go into the errors of the scene and into the metadata of the frame. The two
  // have to agree, or the offset removed is not the one that was put in.
  const frame_temperatures hot{45.0f, 40.0f};
  const auto meta = frame_meta(500, hot.laser, hot.sensor);
  const auto properties = depth_properties(true, true, true, false);
  for (const std::int32_t kind : {2, 1}) {
    // The same calibration distorts the scene and corrects the frame, so the wall returns to 1000
    // mm only if the processor undoes exactly what the scene added.
    const auto calibration = calibration_with_errors(kind);
    const auto request = scene_request(configuration, scene_for_calibration(wall_at(1000.0), calibration, hot));
    const auto payload = build_payload(configuration, request);

    single_frequency_processor corrected({});
    ASSERT_TRUE(corrected.configure(configuration, calibration, pinhole_for(configuration), properties, {}, nullptr));
    const auto good = run(corrected, configuration, payload, properties, calibration, meta);
    // Bound: the indirect table is exact to half a phase unit (0.04 mm at
    // 61.2 MHz) on top of the plane bound; the direct table reads the error
    // at the measured phase, leaving e(t) - e(t + e(t)) <= |e'| |e| =
    // (120 + 80 + 60) x 2 pi / 32768 x 175 units = 8.7 units = 0.65 mm.
    const float bound = kind == 2 ? 0.5f : 1.2f;
    for (std::size_t k = 0; k < good.depth_float.size(); ++k) {
      ASSERT_NEAR(good.depth_float[k], 1000.0f, bound) << kind << " " << k;
    }

    // The counterpart gets the same payload but no calibration, neither in configure nor in
    // process. A phase unit is about 0.0747 mm at 61.2 MHz, so an error above 5 mm is some 67
    // units and shows that there was something to correct.
    single_frequency_processor plain({});
    ASSERT_TRUE(plain.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
    const auto raw = run(plain, configuration, payload, properties, {}, meta);
    float worst = 0.0f;
    for (const float depth : raw.depth_float) worst = std::max(worst, std::fabs(depth - 1000.0f));
    EXPECT_GT(worst, 5.0f) << kind;
  }
}

TEST(single_frequency_pipeline, a_temperature_not_decoded_skips_only_the_offset) {
  const auto configuration = hand_made_configuration({.width = 32, .height = 24, .frequency_hz = 61.2e6f});
  calibration_entry calibration;
  calibration.temperature_errors.push_back({1, {25.0f, 25.0f}, {0.01f, 0.01f}});
  const auto properties = depth_properties(true, true, false, false);
  const auto request = scene_request(configuration, wall_at(1000.0));
  single_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, calibration, pinhole_for(configuration), properties, {}, nullptr));
  const auto payload = build_payload(configuration, request);
  // FLT_MAX as the laser temperature stands for one that was not decoded. The valid sensor
  // temperature of 40 is then not used on its own either, and the depth stays within the usual
  // bound.
  const auto skipped = run(processor, configuration, payload, properties, calibration, frame_meta(500, FLT_MAX, 40.0f));
  EXPECT_NEAR(skipped.depth_float[0], 1000.0f, 0.5f);
  // With both temperatures the offset applies: 15 x 0.01 x 5215 units.
  const auto shifted = run(processor, configuration, payload, properties, calibration, frame_meta(500, 40.0f, 40.0f));
  EXPECT_GT(std::fabs(shifted.depth_float[0] - 1000.0f), 50.0f);
}

TEST(single_frequency_pipeline, colour_dependency_saturation_filling_and_integration_correction) {
  auto configuration = hand_made_configuration({.width = 32, .height = 24, .frequency_hz = 61.2e6f});
  auto& parameters = configuration.processor_parameters;
  parameters.color_dependency_correction_enable = true;
  // Below any confidence of the scene a constant offset of 100 units applies.
  parameters.color_dependency_correction_control_points_single = {30000.0f, 100.0f, 30001.0f, 100.0f, 30002.0f, 0.0f};
  parameters.confidence_saturation_filling_enable = true;
  parameters.depth_integration_correction_enable = true;
  parameters.depth_integration_correction_slope = -0.01f;
  sim::scene::scene scene = wall_at(1000.0);
  scene.boxes.push_back({{-0.01, -0.01, 0.15}, {0.01, 0.01, 0.2}, 1.0});
  const auto properties = depth_properties(true, true, false, true);
  single_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  const auto payload = build_payload(configuration, scene_request(configuration, scene));
  // Exposure 1100 us against the mode's 500: offset (1100 - 500) x -0.01 = -6 mm.
  const auto out = run(processor, configuration, payload, properties, {}, frame_meta(1100));
  // Converts phase units to millimetres: at 61.2 MHz the range is about 2.449 m, so 100 units are
  // 100 x 2449 / 32768 = 7.5 mm.
  const float shift = 100.0f * configuration.unambiguous_ranges[0] * 1000.0f / 32768.0f;
  const float radial_corner = out.depth_float[0];
  // Radial distance at the corner is longer than the wall's 1000 mm, so only a lower bound is
  // checked here. The exact shift is measured against the reference below.
  EXPECT_GT(radial_corner, 1000.0f + shift);
  const std::size_t centre = 12 * 32 + 16;
  EXPECT_EQ(out.depth16[centre], 32002);
  const auto largest = *std::max_element(out.confidence.begin(), out.confidence.end());
  // Filling gives a saturated pixel the largest confidence of the frame. The reference, which does
  // not fill, reads 0 at the same pixel.
  EXPECT_EQ(out.confidence[centre], largest);
  EXPECT_GT(largest, 0);

  single_frequency_processor reference({});
  auto plain_configuration = configuration;
  // Resetting the whole block switches off all three corrections at once. Payload and exposure
  // stay the same, so any difference between the two outputs comes from them.
  plain_configuration.processor_parameters = {};
  ASSERT_TRUE(reference.configure(plain_configuration, {}, pinhole_for(configuration), properties, {}, nullptr));
  const auto plain = run(reference, plain_configuration, payload, properties, {}, frame_meta(1100));
  // The offset of -6 mm is subtracted, so the depth grows by 6, together 7.5 + 6 = 13.5 mm. Radial
  // output shows this sum in full at the corner, where planar depth would shrink it by the slant
  // of the ray.
  EXPECT_NEAR(out.depth_float[0] - plain.depth_float[0], shift + 6.0f, 0.1f);
  EXPECT_EQ(plain.confidence[centre], 0);
}

// The processor fills the confidence of saturated pixels unless the post
// filter's preset fills it itself: matching invalid depth to null
// confidence alone leaves the filling to the processor.
TEST(single_frequency_pipeline, saturated_confidence_is_filled_unless_the_post_filter_fills_it) {
  struct row {
    std::uint32_t preset;
    bool processor_fills;
  };
  auto configuration = hand_made_configuration({.width = 32, .height = 24, .frequency_hz = 61.2e6f});
  configuration.processor_parameters.confidence_saturation_filling_enable = true;
  sim::scene::scene scene = wall_at(1000.0);
  scene.boxes.push_back({{-0.01, -0.01, 0.15}, {0.01, 0.01, 0.2}, 1.0});
  const auto properties = depth_properties(true, true, false, false, true);
  const auto payload = build_payload(configuration, scene_request(configuration, scene));
  const std::size_t centre = 12 * 32 + 16;
  for (const row& r : {row{3, true}, row{test_preset::match_invalid_unfilled, true},
                       row{test_preset::saturation_filling, false}}) {
    configuration.tsfilter_preset_post = r.preset;
    single_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties,
                                    test_presets_document(), nullptr));
    const auto out = run(processor, configuration, payload, properties);
    ASSERT_EQ(out.result, (process_result{true, 0})) << r.preset;
    const auto largest = *std::max_element(out.confidence.begin(), out.confidence.end());
    // With a largest value of 0, an unfilled pixel would pass the comparison below as well.
    ASSERT_GT(largest, 0) << r.preset;
    // Equality with the largest confidence is the sign that the processor did the filling. For the
    // last preset the pixel must hold another value.
    EXPECT_EQ(out.confidence[centre] == largest, r.processor_fills) << r.preset << ": " << out.confidence[centre];
  }
}

TEST(single_frequency_pipeline, preset_one_filters_the_wall_and_a_failing_chain_fails_the_frame) {
  auto configuration = hand_made_configuration({.width = 64, .height = 48, .frequency_hz = 61.2e6f});
  configuration.tsfilter_preset_post = 1;
  const auto properties = depth_properties(true, true, true, false, true);
  const auto request = scene_request(configuration, wall_at(1000.0));
  const auto payload = build_payload(configuration, request);
  {
    single_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties,
                                    camera_presets_document(), nullptr));
    const auto out = run(processor, configuration, payload, properties);
    ASSERT_EQ(out.result, (process_result{true, 0}));
    // The chain hands back whole millimetres of radial depth, so the
    // float plane carries that rounding and the filter's own smoothing.
    EXPECT_NEAR(out.depth16[24 * 64 + 32], 1000, 2);
    EXPECT_NEAR(out.depth_float[24 * 64 + 32], 1000.0f, 2.0f);
  }
  const std::string document = failing_chain_document();
  // configure accepts this document, because its chain fails only when a frame runs through it.
  single_frequency_processor processor({});
  ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties,
                                  std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()),
                                  nullptr));
  // The project clock nearly stands still: both frames fall in one second.
  const tq::clock::scoped_scale slow(1e6);
  const log_capture log;
  tq720_error_details_t error{};
  EXPECT_EQ(run(processor, configuration, payload, properties, {}, frame_meta(500), &error).result,
            (process_result{false, -1}));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "failed to filter depth map");
  EXPECT_EQ(processor.output()->ready, 0);
  run(processor, configuration, payload, properties);
  int lines = 0;
  // starts_with adds 0 or 1, so the sum counts the matching lines while the status after the
  // prefix stays open.
  for (const auto& text : log.texts()) lines += text.starts_with("Failed to filter depth map - status ");
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace tessera::testing

namespace tessera::testing {
namespace {

// Every output byte of one frame with corrections, preset 1, int16 and
// float planar vertices.
std::vector<std::uint8_t> frame_output_bytes() {
  auto configuration = hand_made_configuration({.width = 64, .height = 48, .frequency_hz = 61.2e6f});
  configuration.tsfilter_preset_post = 1;
  configuration.processor_parameters.color_dependency_correction_enable = true;
  configuration.processor_parameters.color_dependency_correction_control_points_single = {200.0f, 24.0f,   800.0f,
                                                                                          8.0f,   2000.0f, 0.0f};
  const auto calibration = calibration_with_errors(2);
  const auto properties = depth_properties(true, true, true, false, true);
  sim::scene::scene scene = wall_at(1000.0);
  scene.boxes.push_back({{-0.05, -0.05, 0.6}, {0.05, 0.05, 0.7}, 0.5});
  auto request = scene_request(configuration, scene_for_calibration(scene, calibration, {}));
  // The noise settings are fixed, because the parent and the child process of the test below must
  // build the same payload for their bytes to be comparable.
  request.noise = {true, 7, 6.0, 0.0};
  single_frequency_processor processor({});
  EXPECT_TRUE(processor.configure(configuration, calibration, pinhole_for(configuration), properties,
                                  camera_presets_document(), nullptr));
  run(processor, configuration, build_payload(configuration, request), properties, calibration);
  std::vector<std::uint8_t> bytes;
  for (const auto& plane : processor.output()->planes) {
    // Planes 0 to 3 hold 16-bit values and those from 4 on hold floats, so 3072 elements take 6144
    // or 12288 bytes. The loop variable has to be a reference: the size is picked by comparing
    // addresses, and a copy would lie outside the array.
    const std::size_t size = plane.count * (&plane >= &processor.output()->planes[4] ? 4 : 2);
    const auto* data = static_cast<const std::uint8_t*>(plane.data);
    if (data != nullptr) bytes.insert(bytes.end(), data, data + size);
  }
  return bytes;
}

// phasekit and the filter library choose their form once per process: the
// portable bytes come from this program run again with TQ_FORCE_PORTABLE=1,
// which writes them where TQ_FORMS_OUTPUT names.
TEST(single_frequency_pipeline, the_portable_and_sse_forms_give_identical_outputs) {
  const auto bytes = frame_output_bytes();
  // The child finds this variable set, writes its bytes and returns here. That also keeps it from
  // starting a child of its own.
  if (const char* output = std::getenv("TQ_FORMS_OUTPUT")) {
    std::ofstream(output, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  const tq::testing::temp_folder folder("forms");
  const std::string output = (folder / "portable.bin").string();
  std::vector<std::string> environment{"TQ_FORCE_PORTABLE=1", "TQ_FORMS_OUTPUT=" + output};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Any TQ_FORCE_ setting of the parent is dropped, since it could contradict the one chosen for
    // the child; everything else is passed on. The prefix is 9 characters long, and substr copes
    // with shorter entries.
    if (std::string_view(*variable).substr(0, 9) != "TQ_FORCE_") environment.emplace_back(*variable);
  }
  // On Linux /proc/self/exe is the running program itself, and the filter limits the child to this
  // one test.
  const auto child = tq::win32::ChildProcess::start(
      "/proc/self/exe",
      {"forms_child", "--gtest_filter=single_frequency_pipeline.the_portable_and_sse_forms_give_identical_outputs"},
      folder.path().string(), environment);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->wait_for(std::chrono::hours(1)));
  ASSERT_EQ(child->exit_code(), 0);
  std::ifstream file(output, std::ios::binary);
  const std::vector<std::uint8_t> portable{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Two empty buffers would compare equal, so the parent has to have produced something. The
  // comparison below is wrapped in a bool because EXPECT_EQ would print the vectors on a mismatch.
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(portable == bytes) << portable.size() << " bytes against " << bytes.size();
}

}  // namespace
}  // namespace tessera::testing

namespace tessera::testing {
namespace {

// With categorisation on, the filter's codes reach both depth planes as
// they are, whichever output form runs (the planar float form passes them
// through negative values that the millimetre update turns back).
TEST(single_frequency_pipeline, categorised_pixels_carry_the_filter_codes_in_every_form) {
  auto configuration = hand_made_configuration({.width = 64, .height = 48, .frequency_hz = 61.2e6f});
  configuration.tsfilter_preset_post = 1;
  auto presets = load_builtin_filter_presets();
  // Assigning the comparison switches categorisation on for preset 1 and off for the others,
  // whatever the built-in presets hold.
  for (auto& preset : presets) preset.invalid_pixel_categorization.enabled = preset.id == 1;
  const std::string document = engine_test::preset_document(presets).dump();
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  // A wall over the left half only: the right half has no signal.
  sim::scene::scene scene;
  // The box ends at x = 0, so the rays to the right of the centre meet nothing. Its front face is
  // at 1000 mm.
  scene.boxes.push_back({{-1.0, -1.0, 1.0}, {0.0, 1.0, 1.1}, 1.0});
  const auto payload = build_payload(configuration, scene_request(configuration, scene));
  struct form {
    const char* name;
    bool float_depth;
    bool radial;
  };
  for (const form& f :
       {form{"int16 planar", false, false}, form{"both planar", true, false}, form{"both radial", true, true}}) {
    const auto properties = depth_properties(true, f.float_depth, false, f.radial, true);
    single_frequency_processor processor({});
    ASSERT_TRUE(processor.configure(configuration, {}, pinhole_for(configuration), properties, bytes, nullptr));
    const auto out = run(processor, configuration, payload, properties);
    ASSERT_EQ(out.result, (process_result{true, 0})) << f.name;
    std::size_t codes = 0;
    for (std::size_t k = 0; k < out.depth16.size(); ++k) {
      // Lower values are distances and are skipped. Where there is a code, the float plane must
      // hold the same number, such as 32001.0, and not one scaled by the slant of the ray.
      if (out.depth16[k] < 32001) continue;
      ++codes;
      if (f.float_depth) {
        EXPECT_EQ(out.depth_float[k], static_cast<float>(out.depth16[k])) << f.name << " " << k;
      }
    }
    // About half the pixels have no signal. Asking for a quarter leaves the filter some room at
    // the edge, yet fails if the codes get lost.
    EXPECT_GT(codes, out.depth16.size() / 4) << f.name;
    // The lit half keeps its depth (planar 1000 mm, radial longer).
    EXPECT_NEAR(out.depth16[24 * 64 + 10], f.radial ? 1096 : 1000, 2) << f.name;
  }
}

}  // namespace
}  // namespace tessera::testing
