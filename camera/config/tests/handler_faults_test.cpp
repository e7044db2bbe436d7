/*
 * Feeds the handler small bundles written by the tests and checks what a faulty list, meta data
 * record or rate does to a load. The fixture's reader takes a mode's uid from the bytes of its
 * sequence member and answers with good meta data unless metas_ holds another answer for that uid,
 * so a test spoils one mode and leaves its neighbours good. Outcomes fall into three kinds:
 * construction throws, the load fails but keeps earlier modes, or it succeeds with a logged
 * complaint. The last tests call the derivation functions directly.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <tessera/testing/log_capture.h>

#include "config/configuration_handler.h"
#include "config/mode_derivation.h"
#include "handler_bundle.h"
#include "uid_named_handler.h"

namespace tessera {
namespace {

using testing::good_meta;
using testing::list_mode;
using testing::tq720_id;

// Equals nothing, itself included, so a check written as a plain comparison can let it through;
// several cases below exist for that reason.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Without this call the optional rate stays unset and is not written into the list record at all.
list_mode with_rate(std::uint32_t uid, float rate) {
  list_mode mode(uid);
  mode.user_frame_rate = rate;
  return mode;
}

list_mode with_lines_to_skip(std::uint32_t uid, std::uint32_t lines) {
  list_mode mode(uid);
  mode.lines_to_skip = lines;
  return mode;
}

// Takes a whole mode instead of a uid, so it can be wrapped around with_rate to combine both
// settings.
list_mode with_meta_frames(list_mode mode, std::uint32_t meta_frames) {
  mode.meta_frames = meta_frames;
  return mode;
}

class handler_faults : public testing::uid_named_handler {};

// The bundle itself is sound, so the id is the only thing that can be refused.
TEST_F(handler_faults, an_invalid_software_id_is_refused) {
  testing::write_list_bundle(folder_, tq720_id, {list_mode(0x0F01)}, "laser");
  tq720_configuration_handler handler(folder_.string());
  testing::log_capture log;
  EXPECT_FALSE(handler.load_configurations(reader(), {}, 0x00200299, &error_));
  expect_failure(-1, "invalid software id");
  EXPECT_TRUE(log.contains(spdlog::level::err, "invalid software id"));
}

// Unlike the id in the test before, this one is valid but the list holds no group for it. That
// counts as success with no modes, not as an error.
TEST_F(handler_faults, an_id_in_no_group_loads_nothing_and_succeeds) {
  testing::write_list_bundle(folder_, tq720_id, {list_mode(0x0F01)}, "laser");
  tq720_configuration_handler handler(folder_.string());
  EXPECT_TRUE(handler.load_configurations(reader(), {}, 0x00210201, &error_));
  expect_failure(0, "success");
  EXPECT_TRUE(handler.uids().empty());
  EXPECT_TRUE(handler.default_uids().empty());
}

// The id stands in three groups that allow different modes. A group without it comes first, so
// taking the first group outright would fail too.
TEST_F(handler_faults, the_first_stored_group_holding_the_id_wins) {
  const std::vector<list_mode> modes{list_mode(0x0F01), list_mode(0x0F02), list_mode(0x0F03)};
  for (const auto& first : std::vector<std::vector<std::int32_t>>{{0x0F02}, {0x0F03, 0x0F01}, {0x0F01}}) {
    testing::write_list_bundle(folder_, tq720_id, modes, "laser");
    // Replaces the list just written and keeps the sequence members, which the modes still need.
    testing::write_member(folder_, "configurations.bin",
                          testing::configuration_list_record(tq720_id, modes, {},
                                                             {{{0x00210201}, {0x0F03}},
                                                              {{0x00220201, tq720_id}, first},
                                                              {{tq720_id}, {0x0F01, 0x0F02, 0x0F03}},
                                                              {{tq720_id, 0x00230201}, {0x0F03}}}));
    tq720_configuration_handler handler(folder_.string());
    ASSERT_TRUE(handler.load_configurations(reader(), {}, tq720_id, nullptr));
    // The modes are stored by ascending uid and loaded in that order whatever the group's order
    // is: a group of {0x0F03, 0x0F01} gives {0x0F01, 0x0F03}.
    std::vector<std::uint32_t> expected(first.begin(), first.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handler.uids(), expected);
  }
}

TEST_F(handler_faults, an_unreadable_list_fails_construction) {
  // The explicit length of 8 keeps the zero bytes, at which a plain C string would end. 0xc1 is
  // the one byte MessagePack never uses, so the content cannot be decoded.
  testing::write_member(folder_, "configurations.bin", std::string("MP\x02\x00\x00\x00\xc1\xc1", 8));
  EXPECT_THROW(tq720_configuration_handler(folder_.string()), std::runtime_error);
  // A uid stored as text raises msgpack's type error inside the list reader.
  testing::write_member(folder_, "configurations.bin", testing::mp_record(testing::packed([](auto& packer) {
                          packer.pack_map(1);
                          packer.pack(record_keys::configuration_list::modes);
                          packer.pack_array(1);
                          packer.pack_map(1);
                          packer.pack(record_keys::mode_entry::uid);
                          packer.pack(std::string("0x0F01"));
                        })));
  EXPECT_THROW(tq720_configuration_handler(folder_.string()), std::runtime_error);
  std::filesystem::remove(folder_ / "configurations.bin");
  testing::log_capture log;
  // Caught by hand because the text matters here as well as the type; FAIL covers a constructor
  // that does not throw.
  try {
    tq720_configuration_handler handler(folder_.string());
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed to read configuration list");
  }
  EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to read configuration "));
}

// `spoil` receives good meta data and breaks one property of it, so `message` can be put down to
// that property.
struct meta_fault {
  const char* name;
  std::function<void(mode_meta_data_t&)> spoil;
  const char* message;
};

class handler_meta_faults : public handler_faults, public ::testing::WithParamInterface<meta_fault> {};

// The faulty mode sits between two good ones. The one before it stays usable, and the one after it
// is not loaded, because the load stops at the first failure.
TEST_P(handler_meta_faults, fail_the_load_and_keep_the_modes_before) {
  auto meta = good_meta();
  GetParam().spoil(meta);
  // The flag is true: the reader claims success, so the refusal has to come from the handler's own
  // checks.
  metas_[0x0F02] = {true, meta};
  testing::log_capture log;
  EXPECT_FALSE(load({list_mode(0x0F01), list_mode(0x0F02), list_mode(0x0F03)}));
  expect_failure(-1, GetParam().message);
  EXPECT_TRUE(log.contains(spdlog::level::err, "failed to load meta from handoff 0x00000f02"));
  EXPECT_EQ(handler_->uids(), (std::vector<std::uint32_t>{0x0F01}));
  EXPECT_EQ(handler_->configuration_for_uid(0x0F01).native_width, 640u);
}

constexpr const char* meta_failed = "failed to read meta data";

// The limits are those of a 32-bit unsigned value: 5e9 is above 4,294,967,295, and 4294967296 is
// the first whole number that no longer fits, which a float holds exactly. Values that are not
// numbers get their own cases, as they compare false with both ends of a range.
INSTANTIATE_TEST_SUITE_P(
    handler, handler_meta_faults,
    ::testing::Values(
        meta_fault{"no_frequency", [](auto& m) { m.modulation_frequencies.clear(); }, meta_failed},
        meta_fault{"zero_frequency", [](auto& m) { m.modulation_frequencies[1] = 0.0f; }, meta_failed},
        meta_fault{"frequency_beyond_32_bits", [](auto& m) { m.modulation_frequencies[0] = 5e9f; }, meta_failed},
        meta_fault{"frequency_not_a_number", [](auto& m) { m.modulation_frequencies[0] = nan; }, meta_failed},
        meta_fault{"negative_master_clock", [](auto& m) { m.master_clock = -1.0f; }, meta_failed},
        meta_fault{"master_clock_not_a_number", [](auto& m) { m.master_clock = nan; }, meta_failed},
        meta_fault{"master_clock_beyond_32_bits", [](auto& m) { m.master_clock = 4294967296.0f; }, meta_failed},
        meta_fault{"zero_frame_period",
                   [](auto& m) {
                     m.component_length = 0;
                     m.frame_dead_length = 0;
                   },
                   meta_failed},
        meta_fault{"negative_frame_period", [](auto& m) { m.frame_dead_length = -1.0f; }, meta_failed},
        meta_fault{"infinite_frame_period", [](auto& m) { m.frame_su_length = infinity; }, meta_failed},
        meta_fault{"payload_beyond_64_bits",
                   [](auto& m) {
                     // The two sides alone multiply to just under 2^64; the four components and
                     // the bytes per pixel push the payload past it.
                     m.hardware_width = 0xFFFFFFFF;
                     m.hardware_height = 0xFFFFFFFF;
                   },
                   meta_failed},
        meta_fault{"components_beyond_any_sensor", [](auto& m) { m.component_count = 0xFFFFFFFF; }, meta_failed},
        meta_fault{"microframes_beyond_the_decoders", [](auto& m) { m.uframe_count = 9; }, meta_failed},
        meta_fault{"no_phase_steps", [](auto& m) { m.phase_steps.clear(); }, "unexpected number of phase steps"},
        meta_fault{"three_steps_for_four_components", [](auto& m) { m.phase_steps = {0, 120, 240}; },
                   "unexpected number of phase steps"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(handler_faults, a_refusing_or_throwing_reader_and_a_missing_member_fail_the_mode) {
  // The meta data is good but the flag is false, so the refusal must count even when there is
  // something to use.
  metas_[0x0F01] = {false, good_meta()};
  EXPECT_FALSE(load({list_mode(0x0F01)}));
  expect_failure(-1, meta_failed);
  // Takes the refusal back, which leaves the exception as the only cause. It must not escape from
  // the load, and it gives the same text as a refusal.
  metas_.clear();
  throwing_ = true;
  EXPECT_FALSE(load({list_mode(0x0F01)}));
  expect_failure(-1, meta_failed);
  throwing_ = false;
  std::filesystem::remove_all(folder_);
  // Writes the list without its sequence members. The reader would now answer with good meta data,
  // so the failure comes from the missing member, and its text differs from the reader's.
  testing::write_member(folder_, "configurations.bin", testing::configuration_list_record(tq720_id, {list_mode(0x0F01)}));
  handler_ = std::make_unique<tq720_configuration_handler>(folder_.string());
  EXPECT_FALSE(handler_->load_configurations(reader(), {}, tq720_id, &error_));
  expect_failure(-1, "failed to read file");
}

// Presets are optional extras: an unknown key costs the mode its presets, not the load, and the
// parameters keep their default values.
TEST_F(handler_faults, broken_core_presets_are_logged_and_the_load_goes_on) {
  testing::write_member(folder_, "rangescope_core_presets.json",
                        std::string(R"({"presets": [{"uid": "0x0F01", "processor_parameters": {"colour": 1}}]})"));
  testing::log_capture log;
  EXPECT_TRUE(load({list_mode(0x0F01)}));
  expect_failure(0, "success");
  EXPECT_TRUE(log.contains(spdlog::level::err, "An invalid key was found in processor_parameters."));
  EXPECT_TRUE(log.contains(spdlog::level::err,
                           "failed to parse rangescope_core_presets.json (in \"processor_parameters\" contents)"));
  EXPECT_EQ(handler_->configuration_for_uid(0x0F01).processor_parameters, processor_parameters_t{});
}

// A mismatch drops this one mode and the load still succeeds, where bad meta data would have ended
// it. The second mode shows that loading goes on.
TEST_F(handler_faults, lines_to_skip_that_miss_the_embedded_rows_leave_the_mode_out) {
  testing::log_capture log;
  EXPECT_TRUE(load({with_lines_to_skip(0x0F01, 3), list_mode(0x0F02)}));
  EXPECT_EQ(handler_->uids(), (std::vector<std::uint32_t>{0x0F02}));
  EXPECT_TRUE(log.contains(spdlog::level::err,
                           "mode 0x00000f01 skips 3 lines but its sensor appends 2 embedded rows; the mode is left out"));
}

// Accumulation and several microframes exclude each other. Both modes ask for 15 frames a second;
// the first has one microframe and accumulates 2 frames, the second has two microframes and ends
// the load.
TEST_F(handler_faults, accumulation_over_microframes_is_refused) {
  auto two = good_meta();
  two.uframe_count = 2;
  // Two microframes of 4 components need 8 frequencies and 8 phase steps; otherwise the mode would
  // be refused for those counts and never reach the accumulation check.
  two.modulation_frequencies.resize(8, 61.2e6f);
  two.phase_steps = {0, 90, 180, 270, 0, 90, 180, 270};
  two.component_length = 0.003f;
  metas_[0x1000] = {true, two};
  testing::log_capture log;
  EXPECT_FALSE(load({with_rate(0x0F01, 15.0f), with_rate(0x1000, 15.0f)}));
  EXPECT_EQ(error_.code, -1);
  EXPECT_TRUE(log.contains(spdlog::level::err, "incompatible accumulation size (2) and uframes (2) for mode 0x1000"));
  EXPECT_EQ(handler_->uids(), (std::vector<std::uint32_t>{0x0F01}));
  const auto& one = handler_->configuration_for_uid(0x0F01);
  EXPECT_EQ(one.accumulation_size, 2u);
  // Accumulating doubles the payload of a single frame, from 4,935,680 to 9,871,360 bytes, and
  // gives one chunk per accumulated frame.
  EXPECT_EQ(one.payload_size, 482ull * 4 * 640 * 4 * 2);
  EXPECT_EQ(one.number_of_frame_chunks, 2u);
  EXPECT_FLOAT_EQ(one.user_frame_rate, 15.0f);
}

// The largest geometry a sensor may have, every component on one phase
// step: each pass ranks every component of a microframe once per component.
TEST_F(handler_faults, the_largest_geometry_loads) {
  auto largest = good_meta();
  largest.uframe_count = 8;
  largest.component_count = 16;
  largest.phase_steps = {0};
  metas_[0x0F01] = {true, largest};
  ASSERT_TRUE(load({list_mode(0x0F01)})) << error_.message;
  const auto& ranks = handler_->configuration_for_uid(0x0F01).phase_steps;
  // 8 microframes of 16 components are 128 components on one step, which makes 128 passes. With
  // equal steps, a component matches all 16 ranks of its microframe, so the list has 128 x 8 x 16
  // x 16 = 262,144 entries.
  EXPECT_EQ(ranks.size(), 128u * 8 * 16 * 16);
  // Rank 15 turns up once per component and pass, 16,384 times, a sixteenth of the list.
  EXPECT_EQ(std::count(ranks.begin(), ranks.end(), 15u), 128 * 8 * 16);
}

// The rate of 15 asks for accumulation, as in the microframe test; two meta frames rule it out in
// the same way.
TEST_F(handler_faults, meta_frames_also_refuse_accumulation) {
  EXPECT_FALSE(load({with_meta_frames(with_rate(0x0F01, 15.0f), 2)}));
  EXPECT_EQ(error_.code, -1);
}

// The accumulation is also the factor by which the expected payload grows.
struct rate_case {
  float user_rate;
  float expected_user_rate;  // 0: the real rate
  std::uint64_t accumulation;
};

class handler_user_rates : public handler_faults, public ::testing::WithParamInterface<rate_case> {};

// A rate that cannot be used does not fail the load. The mode falls back to its real rate with an
// accumulation of 1, and something is logged so the change does not go unnoticed.
TEST_P(handler_user_rates, unusable_rates_count_as_absent) {
  testing::log_capture log;
  ASSERT_TRUE(load({with_rate(0x0F01, GetParam().user_rate)}));
  const auto& c = handler_->configuration_for_uid(0x0F01);
  EXPECT_EQ(c.accumulation_size, GetParam().accumulation);
  EXPECT_EQ(c.user_frame_rate, GetParam().expected_user_rate == 0 ? c.real_frame_rate : GetParam().expected_user_rate);
  EXPECT_EQ(c.payload_size, 482ull * 4 * 640 * 4 * GetParam().accumulation);
  EXPECT_FALSE(log.messages().empty());
}

// 1e-30 is positive and finite, but a sensor at about 30 frames a second would have to accumulate
// some 3e31 frames, far beyond 64 bits. The last case differs: 100 is faster than the sensor, so
// nothing is accumulated, yet the user rate stays 100.
INSTANTIATE_TEST_SUITE_P(handler, handler_user_rates,
                         ::testing::Values(rate_case{0.0f, 0, 1}, rate_case{-5.0f, 0, 1}, rate_case{nan, 0, 1},
                                           rate_case{infinity, 0, 1}, rate_case{1e-30f, 0, 1},
                                           rate_case{100.0f, 100.0f, 1}));

TEST_F(handler_faults, regions_are_scaled_and_clamped) {
  auto tiny = good_meta();
  tiny.hardware_width = 128;
  tiny.hardware_height = 32;
  metas_[0x0F02] = {true, tiny};
  ASSERT_TRUE(load({list_mode(0x0F01), list_mode(0x0F02)}, {700, 20, 100, 100}));
  // The left edge at 700 is already past the 640 columns, so no width remains; the edge itself is
  // not moved.
  EXPECT_EQ(handler_->configuration_for_uid(0x0F01).region_of_interest, (roi_t{700, 20, 0, 100}));
  // 128 columns are a fifth of 640, and both axes shrink by that fifth: 700, 20 and 100 become
  // 140, 4 and 20. Column 140 is past 128, so the width is 0 again.
  EXPECT_EQ(handler_->configuration_for_uid(0x0F02).region_of_interest, (roi_t{140, 4, 0, 20}));
  EXPECT_EQ(native_region({40, 30, 240, 180}, 320, 240, true), (roi_t{40, 30, 240, 180}));
  EXPECT_EQ(native_region({40, 30, 240, 180}, 640, 480, true), (roi_t{80, 60, 480, 360}));
  // A negative edge is raised to 0 and the width stays 50; it is not shortened by the 10 columns
  // cut off.
  EXPECT_EQ(native_region({-10, 5, 50, 50}, 320, 240, false), (roi_t{0, 5, 50, 50}));
}

TEST_F(handler_faults, a_compatible_uid_with_tables_calibrates_the_mode) {
  calibration_.has_tables_for_uid = [](std::uint32_t uid) { return uid == 0x0F0A || uid == 0x0F0B; };
  testing::write_list_bundle(folder_, tq720_id, {list_mode(0x0F01)}, "laser");
  tq720_configuration_handler handler(folder_.string());
  ASSERT_TRUE(handler.load_configurations(reader(), calibration_, tq720_id, nullptr));
  // Works on a copy, as the compatible uids are changed here and the call writes the calibration
  // uid back into the mode it is given.
  auto copy = handler.configuration_for_uid(0x0F01);
  copy.compatible_uids = {0x0F0A, 0x0F0C, 0x0F0B};
  const auto info = make_configuration_info_list<tq720_intrinsics_t, tq720_configuration_info_t>(copy, calibration_,
                                                                                                 tq720_id);
  EXPECT_TRUE(info->record.is_calibrated);
  // Both 0x0F0A and 0x0F0B have tables; the later one in the list wins, and 0x0F0C between them is
  // passed over.
  EXPECT_EQ(copy.calibration_uid, 0x0F0Bu);
}

// A rank is the place of a component's step in the ascending order of its own microframe.
TEST(phase_step_ranks, follow_each_microframe) {
  EXPECT_EQ(phase_step_ranks({60, 150, 240, 330}, 4, 1), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  // Sorted, the steps are 60, 150, 240 and 330, so 330 has rank 3, 60 rank 0, 240 rank 2 and 150
  // rank 1.
  EXPECT_EQ(phase_step_ranks({330, 60, 240, 150}, 4, 1), (std::vector<std::uint64_t>{3, 0, 2, 1}));
  // The second microframe starts again at rank 0 instead of continuing at 4.
  EXPECT_EQ(phase_step_ranks({0, 90, 180, 270, 270, 180, 90, 0}, 4, 2),
            (std::vector<std::uint64_t>{0, 1, 2, 3, 3, 2, 1, 0}));
  // Fewer steps than components wrap around the list instead of reading past
  // it; repeated steps give every matching rank, once per repetition.
  EXPECT_EQ(phase_step_ranks({90, 0}, 4, 1),
            (std::vector<std::uint64_t>{2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
  // A step that is not a number equals no step, itself included.
  EXPECT_EQ(phase_step_ranks({90, nan, 0, 90}, 4, 1), (std::vector<std::uint64_t>{1, 2, 0, 1, 2}));
  // No value comes back when there are no steps, or when their number does not divide the
  // components evenly, as 3 does not divide 4.
  EXPECT_FALSE(phase_step_ranks({}, 4, 1));
  EXPECT_FALSE(phase_step_ranks({0, 120, 240}, 4, 1));
}

}  // namespace
}  // namespace tessera
