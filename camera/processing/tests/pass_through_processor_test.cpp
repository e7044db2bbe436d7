/*
 * Checks the pass-through processor: its configure and process life cycle, its fixed answers, and
 * above all the auto exposure step it derives from raw 24-bit frames. The exposure tests write
 * samples into a zeroed raw_frame, then compare the returned decision, a changed flag and an
 * exposure, with the expected one. Enough saturated pixels step one entry down the exposure list,
 * enough bright ones hold the exposure, and otherwise it goes one entry up. Processing needs a
 * configure call first, whereas run_auto_exposure works on a freshly built processor.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/configuration_handler.h"
#include "config/sequence_file.h"
#include "processing/calibration_tables.h"
#include "processing/pass_through_processor.h"

namespace tessera {
namespace {

constexpr std::uint32_t width = 16;
constexpr std::uint32_t height = 10;  // 160 pixels: the step limit is 2
constexpr std::uint16_t saturation = 1600;
// Tests mostly frame at 200, the second entry, because it leaves room for a step in either
// direction.
const std::vector<std::int32_t> exposures{100, 200, 300, 400};

// A 24-bit mode of two accumulations of two microframes, four components
// each, every component led by one line.
configuration_data_t small_mode() {
  configuration_data_t mode;
  mode.native_width = width;
  mode.native_height = height;
  mode.bytes_per_pixel = 4;
  mode.number_of_microframes = 2;
  mode.accumulation_size = 2;
  mode.number_of_components = 4;
  // Four entries, each below number_of_components, are what the auto exposure needs. The
  // unreadable cases further down break these conditions.
  mode.phase_steps = {3, 2, 1, 0};
  // Accumulations, microframes and components multiply the pixels plus one leading line, at 4
  // bytes each: 2 * 2 * 4 * 176 * 4 = 11264 bytes, so one microframe takes 2816 and one component
  // 704.
  mode.payload_size = 2 * 2 * 4 * (width * height + width) * 4;
  return mode;
}

auto_exposure_parameters_t full_region() {
  auto_exposure_parameters_t parameters;
  parameters.roi = {0, 0, width, height};
  parameters.saturation_threshold = saturation;
  return parameters;
}

orla_meta_data frame_at(std::int32_t exposure) {
  orla_meta_data meta;
  meta.extra_data.exposure = exposure;
  return meta;
}

// Raw frames of small_mode, dark until samples are written.
class raw_frame {
 public:
  // The payload starts zeroed, which is what makes an untouched frame dark. Offsets use the file's
  // width and height constants, so the mode must have those dimensions.
  explicit raw_frame(const configuration_data_t& mode) : mode_(mode), bytes_(mode.payload_size) {}

  // Writes the three sample bytes of pixel (x, y) in the component of the
  // given rank of one microframe of one accumulation.
  void put(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 3> sample, std::uint64_t rank = 0,
           std::uint64_t microframe = 0, std::uint64_t accumulation = 0) {
    const auto microframe_size = mode_.payload_size / (mode_.accumulation_size * mode_.number_of_microframes);
    // Space is reserved at 4 bytes per pixel, but the samples are packed at 3 bytes behind the
    // 64-byte leading line. Pixel (5, 9) of rank 3, microframe 1, accumulation 1 starts at 3 *
    // 2816 + (3 * 176 + 16) * 4 + 3 * 149 = 8448 + 2176 + 447 = 11071. Nothing checks the bounds,
    // so the arguments must stay inside the mode.
    const auto start = (accumulation * mode_.number_of_microframes + microframe) * microframe_size +
                       (rank * (width * height + width) + width) * 4 + 3 * (y * width + x);
    std::copy(sample.begin(), sample.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
  }

  // A sample worth `value` (below 4096) in every pixel of the rank.
  void fill(std::int16_t value, std::uint64_t rank = 0) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // Only the first microframe of the first accumulation is written; the other parts of the
      // frame stay dark.
      for (std::uint32_t x = 0; x < width; ++x) put(x, y, encoded(value), rank);
    }
  }

  static std::array<std::uint8_t, 3> encoded(std::int16_t value) {
    // The low 13 bits are stored little-endian and the third byte adds nothing, so 1600 (0x640)
    // becomes 0x40, 0x06, 0. From 4096 on bit 12 would be set, and that is the sign.
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0x1F), 0};
  }

  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  configuration_data_t mode_;
  std::vector<std::uint8_t> bytes_;
};

exposure_decision decide(const raw_frame& frame, std::int32_t exposure,
                         const std::vector<std::int32_t>& list = exposures,
                         const configuration_data_t& mode = small_mode(),
                         const auto_exposure_parameters_t& parameters = full_region()) {
  // Each decision gets a new processor, so no state can carry over from one to the next.
  pass_through_processor processor({});
  return processor.run_auto_exposure(mode, frame.data(), frame_at(exposure), parameters, list);
}

TEST(pass_through_processor, configure_gives_empty_records_and_process_only_sets_ready) {
  pass_through_processor processor({});
  EXPECT_EQ(processor.output(), nullptr);
  EXPECT_EQ(processor.output_info(), nullptr);
  // The odd starting values prove that a successful call overwrites both the code and the message.
  tq720_error_details_t error{-9, nullptr};
  ASSERT_TRUE(processor.configure(small_mode(), calibration_entry{}, phasekit_intrinsics_t{}, {}, {}, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.message, "success");
  EXPECT_EQ(*processor.output(), processor_output_t{});
  EXPECT_EQ(*processor.output_info(), processor_output_info_t{});

  error = {-9, nullptr};
  // The null frame is accepted, because the call does no more than mark the output as ready.
  EXPECT_EQ(processor.process(small_mode(), {}, nullptr, {}, {}, 0, &error), (process_result{true, 0}));
  EXPECT_EQ(error.code, 0);
  processor_output_t ready;
  ready.ready = 1;
  EXPECT_EQ(*processor.output(), ready);
  EXPECT_EQ(*processor.output_info(), processor_output_info_t{});

  const auto* first = processor.output();
  ASSERT_TRUE(processor.configure(small_mode(), {}, {}, {}, {}, nullptr));
  // A second configure puts a new record in place instead of clearing the old one, so a pointer
  // from output() has to be fetched again afterwards. The old pointer is only compared here, not
  // followed.
  EXPECT_NE(processor.output(), first);
  EXPECT_EQ(processor.output()->ready, 0);
}

TEST(pass_through_processor, process_before_configure_is_refused) {
  pass_through_processor processor({});
  tq720_error_details_t error{};
  EXPECT_EQ(processor.process(small_mode(), {}, nullptr, {}, {}, 0, &error), (process_result{false, -1}));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "processor is not configured");
}

TEST(pass_through_processor, fixed_answers) {
  pass_through_processor processor({});
  tq720_error_details_t error{-9, nullptr};
  EXPECT_TRUE(processor.select_preset(small_mode(), 7, 1, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(processor.detect_blockage(small_mode(), {}), 0);
  EXPECT_TRUE(processor.get_pre_filters().empty());
  EXPECT_TRUE(processor.get_filters().empty());
  // Starting from 0 shows that both factors are really written.
  std::int32_t horizontal = 0, vertical = 0;
  EXPECT_TRUE(processor.get_binning_factors(horizontal, vertical));
  EXPECT_EQ(horizontal, 1);
  EXPECT_EQ(vertical, 1);
}

// Frames and the exposure they report, against the step taken.
struct step_case {
  // Used as the suffix of the generated test name, so it has to be unique within its list.
  const char* name;
  // Receives a dark frame and writes only the samples that matter for the case.
  std::function<void(raw_frame&)> scene;
  std::int32_t exposure;
  exposure_decision expected;
};

class pass_through_steps : public ::testing::TestWithParam<step_case> {};

TEST_P(pass_through_steps, follow_the_bright_and_saturated_counts) {
  raw_frame frame(small_mode());
  GetParam().scene(frame);
  EXPECT_EQ(decide(frame, GetParam().exposure), GetParam().expected);
}

const auto dark = [](raw_frame&) {};
// A sample equal to the threshold already counts as saturated.
const auto saturated = [](raw_frame& f) { f.fill(saturation); };
// Level at index 1: 1600 * 304 / 1670 = 291, so bright from 1309.
const auto bright = [](raw_frame& f) { f.fill(1309); };
// The two pixels lie in the first and the last part of the payload, so the limit of 2 is reached
// only if the counting covers both ends of it.
const auto two_saturated = [](raw_frame& f) {
  f.put(0, 0, raw_frame::encoded(saturation));
  f.put(5, 9, raw_frame::encoded(saturation), 3, 1, 1);  // last rank, microframe and accumulation
};

// At either end of the list the exposure holds, since there is no further entry. A single
// saturated pixel is too few to step down and too few to count as bright, so it steps up like a
// dark frame. An exposure of 250 is not in the list and is returned unchanged, not moved to a
// neighbour.
INSTANTIATE_TEST_SUITE_P(
    pass_through_processor, pass_through_steps,
    ::testing::Values(step_case{"dark_steps_up", dark, 200, {true, 300}},
                      step_case{"saturated_steps_down", saturated, 200, {true, 100}},
                      step_case{"saturated_at_the_first_entry_stays", saturated, 100, {false, 100}},
                      step_case{"dark_at_the_last_entry_stays", dark, 400, {false, 400}},
                      step_case{"bright_but_not_saturated_stays", bright, 200, {false, 200}},
                      step_case{"just_below_bright_steps_up", [](raw_frame& f) { f.fill(1308); }, 200, {true, 300}},
                      step_case{"two_pixels_of_any_part_reach_the_limit", two_saturated, 200, {true, 100}},
                      step_case{"one_pixel_is_below_the_limit",
                                [](raw_frame& f) { f.put(3, 3, raw_frame::encoded(saturation)); },
                                200,
                                {true, 300}},
                      step_case{"absent_exposure_dark_stays_as_framed", dark, 250, {false, 250}},
                      step_case{"absent_exposure_saturated_stays_as_framed", saturated, 250, {false, 250}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sample bytes against the value they count for: |signed 13-bit| + 16 x byte 2.
struct sample_case {
  // For 0x9C, 0x1F, 3 the low 13 bits are 0x1F9C = 8092, which is 8092 - 8192 = -100 as a signed
  // number. Its magnitude 100 plus 16 * 3 gives 148.
  std::array<std::uint8_t, 3> bytes;
  std::int16_t value;
};

class pass_through_samples : public ::testing::TestWithParam<sample_case> {};

TEST_P(pass_through_samples, count_as_saturated_exactly_from_their_value) {
  raw_frame frame(small_mode());
  // Two pixels are exactly the step limit of the full region, so the outcome depends on the sample
  // value alone.
  for (std::uint32_t x = 0; x < 2; ++x) frame.put(x, 0, GetParam().bytes, 2);
  auto parameters = full_region();
  parameters.saturation_threshold = static_cast<std::uint16_t>(GetParam().value);
  EXPECT_EQ(decide(frame, 200, exposures, small_mode(), parameters), (exposure_decision{true, 100}));
  parameters.saturation_threshold = static_cast<std::uint16_t>(GetParam().value + 1);
  // Only the step down is ruled out: one below the threshold, the frame may hold or step up
  // depending on the bright level.
  EXPECT_NE(decide(frame, 200, exposures, small_mode(), parameters), (exposure_decision{true, 100}));
}

INSTANTIATE_TEST_SUITE_P(pass_through_processor, pass_through_samples,
                         ::testing::Values(sample_case{{100, 0, 0}, 100}, sample_case{{0xFF, 0x0F, 0}, 4095},
                                           sample_case{{0x00, 0x10, 0}, 4096},  // -4096
                                           sample_case{{0x9C, 0x1F, 3}, 148},   // -100 + 48
                                           sample_case{{0x05, 0xE0, 2}, 37},    // bits above 13 ignored
                                           sample_case{{0xFF, 0x1F, 255}, 4081}));

TEST(pass_through_processor, only_the_region_is_counted) {
  raw_frame frame(small_mode());
  frame.fill(saturation);
  // These bounds match the region set below, columns 4 to 11 and rows 2 to 5. The 128 saturated
  // pixels around it would force a step down if any two of them were counted.
  for (std::uint32_t y = 2; y < 6; ++y) {
    for (std::uint32_t x = 4; x < 12; ++x) frame.put(x, y, raw_frame::encoded(0));
  }
  auto parameters = full_region();
  parameters.roi = {4, 2, 8, 4};
  EXPECT_EQ(decide(frame, 200, exposures, small_mode(), parameters), (exposure_decision{true, 300}));
}

TEST(pass_through_processor, an_empty_region_steps_down_with_a_limit_of_zero) {
  raw_frame frame(small_mode());
  auto parameters = full_region();
  parameters.roi = {0, 0, 0, 0};
  // A count of zero already reaches a limit of zero, so even a dark frame steps down.
  EXPECT_EQ(decide(frame, 200, exposures, small_mode(), parameters), (exposure_decision{true, 100}));
}

TEST(pass_through_processor, places_from_ten_on_use_the_last_level) {
  std::vector<std::int32_t> twelve;
  for (std::int32_t e = 1; e <= 12; ++e) twelve.push_back(e * 10);
  raw_frame frame(small_mode());
  frame.fill(saturation - 1);  // bright at every level but the tenth (0)
  // 90 is at index 8, where 1599 is still bright, so the exposure holds. 100 is at index 9, whose
  // level of 0 makes only 1600 and above bright, so the frame steps up. 110 at index 10 reuses
  // that last level and steps up as well.
  EXPECT_EQ(decide(frame, 90, twelve), (exposure_decision{false, 90}));
  EXPECT_EQ(decide(frame, 100, twelve), (exposure_decision{true, 110}));
  EXPECT_EQ(decide(frame, 110, twelve), (exposure_decision{true, 120}));
}

TEST(pass_through_processor, an_empty_list_keeps_the_frame_exposure) {
  raw_frame frame(small_mode());
  // With no entries the framed exposure cannot be found, so it is handled like any other absent
  // one.
  EXPECT_EQ(decide(frame, 200, {}), (exposure_decision{false, 200}));
}

// Modes the auto exposure cannot read answer {0, 0} before touching the
// payload, which is null here.
struct unreadable_case {
  const char* name;
  // Alters a mode and parameters that are otherwise readable, so the refusal comes from this
  // change.
  std::function<void(configuration_data_t&, auto_exposure_parameters_t&)> change;
};

class pass_through_unreadable : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(pass_through_unreadable, answer_nothing_and_read_nothing) {
  auto mode = small_mode();
  auto parameters = full_region();
  GetParam().change(mode, parameters);
  pass_through_processor processor({});
  // An exposure of 0 tells an unreadable mode apart from a decision to hold, which would return
  // the framed 200.
  EXPECT_EQ(processor.run_auto_exposure(mode, nullptr, frame_at(200), parameters, exposures),
            (exposure_decision{false, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    pass_through_processor, pass_through_unreadable,
    ::testing::Values(unreadable_case{"two_byte_samples", [](auto& m, auto&) { m.bytes_per_pixel = 2; }},
                      unreadable_case{"no_accumulation", [](auto& m, auto&) { m.accumulation_size = 0; }},
                      unreadable_case{"no_microframe", [](auto& m, auto&) { m.number_of_microframes = 0; }},
                      unreadable_case{"three_ranks",
                                      [](auto& m, auto&) {
                                        m.phase_steps = {0, 1, 2};
                                      }},
                      unreadable_case{"rank_at_the_component_count",
                                      [](auto& m, auto&) {
                                        // Ranks count from 0, so with four components 4 is the
                                        // first one out of range.
                                        m.phase_steps = {0, 1, 2, 4};
                                      }},
                      unreadable_case{"rank_beyond_the_payload",
                                      [](auto& m, auto&) {
                                        // Rank 7 is now below the component count, but the payload
                                        // has not grown: it would start at 7 * 704 = 4928, beyond
                                        // the 2816 bytes of a microframe.
                                        m.number_of_components = 8;
                                        m.phase_steps = {0, 1, 2, 7};
                                      }},
                      unreadable_case{"payload_smaller_than_its_parts", [](auto& m, auto&) { m.payload_size = 3; }},
                      unreadable_case{"region_past_the_right_edge",
                                      [](auto&, auto& p) {
                                        // The region ends at 1 + 16 = 17, one column past the
                                        // width.
                                        p.roi = {1, 0, width, 1};
                                      }},
                      unreadable_case{"region_past_the_bottom",
                                      [](auto&, auto& p) {
                                        p.roi = {0, height, 1, 1};
                                      }},
                      unreadable_case{"region_wrapping",
                                      [](auto&, auto& p) {
                                        // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would pass a
                                        // plain comparison of the region's end with the width.
                                        p.roi = {0xFFFFFFFF, 0, 2, 1};
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The bundle's own 24-bit modes fit the reading: a dark frame of each steps up.
TEST(pass_through_processor, every_four_byte_mode_of_the_bundle_is_read) {
  const sequence_meta_reader sequence_meta = [](std::span<const std::uint8_t> bytes) {
    return read_sequence_meta_data_from_memory(bytes, nullptr);
  };
  int read = 0;
  for (const std::uint32_t software_id : {0x00200201u, 0x00010201u, 0x00500501u}) {
    tq720_configuration_handler handler("");
    // A software id whose configurations do not load is skipped, not failed; the count at the end
    // catches the case where nothing was read.
    if (!handler.load_configurations(sequence_meta, {}, software_id, nullptr)) continue;
    for (const auto uid : handler.uids()) {
      const auto& mode = handler.configuration_for_uid(uid);
      // Other modes would be answered with {false, 0}, so they are left out here.
      if (mode.bytes_per_pixel != 4 || mode.phase_steps.size() < 4) continue;
      const std::vector<std::uint8_t> frame(mode.payload_size);
      auto parameters = mode.auto_exposure_parameters;
      // The whole image replaces the mode's own region, so the result does not depend on it. An
      // empty region, for example, would ask for a step down, and 100 is already the first entry.
      parameters.roi = {0, 0, mode.native_width, mode.native_height};
      pass_through_processor processor({});
      EXPECT_EQ(processor.run_auto_exposure(mode, frame.data(), frame_at(100), parameters, {100, 200}),
                (exposure_decision{true, 200}))
          << std::hex << uid;
      ++read;
    }
  }
  // Without this check the test would pass even if every mode had been skipped.
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace tessera
