/*
 * Loads whole configuration bundles through tq720_configuration_handler and compares the outcome
 * with values worked out by hand. The tables near the top list, per device, the modes expected in
 * load order, and one parameterised test holds three bundle forms to them. A software id chooses
 * the family, the meta reader and calibration are passed in at load time, and lookups by uid then
 * return references into the handler, so a load has to come first. The other tests cover presets,
 * mode queries, decoder settings, software id rules, absent uids and reloads, each starting from
 * its own handler or from plain functions.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>
#include <tessera/log_manager.h>
#include <tessera/testing/log_capture.h>

#include "config/bundle/open_bundle.h"
#include "config/configuration_handler.h"
#include "config/mode_derivation.h"
#include "config/records/calibration_data.h"
#include "config/sequence_file.h"
#include "config/software_id_traits.h"
#include "generated_data.h"

namespace tessera {
namespace {

// Fits read_sequence_meta_data_from_memory to the one-argument reader the handler takes. The
// nullptr drops the reader's own error details, so these tests judge a bad read by the result of
// the load.
const sequence_meta_reader golden_meta_reader = [](std::span<const std::uint8_t> bytes) {
  return read_sequence_meta_data_from_memory(bytes, nullptr);
};

// The family's fallback calibration, with tables for the uids given.
device_calibration calibration_of(const std::string& family, std::vector<std::uint32_t> calibrated) {
  const auto member = bundle::open_bundle("")->read(family + "/calibration.bin");
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one. A failed read is recorded and the code carries on with
  // whatever bytes it got.
  EXPECT_TRUE(member.ok);
  auto calibration = device_calibration_from(read_calibration_record(memory_block_source(member.bytes), nullptr).second);
  // The list is captured by value because the calibration outlives this call; a reference to the
  // parameter would dangle by the time the handler asks about a uid.
  calibration.has_tables_for_uid = [calibrated](std::uint32_t uid) {
    return std::find(calibrated.begin(), calibrated.end(), uid) != calibrated.end();
  };
  return calibration;
}

// Expected values of one mode. The tables fill it by position, so moving or inserting a field
// shifts the meaning of the rows that follow it.
struct golden_mode {
  std::uint32_t uid;
  std::uint32_t width, height;
  std::uint64_t bytes_per_pixel;
  std::int32_t stream_type;
  // The payload is divided evenly among the chunks: 0x1000 has 8, so its 9,871,360 bytes make
  // chunks of 1,233,920.
  std::uint32_t chunks;
  std::uint64_t payload;
  // The user rate is the real rate over the accumulation size: 0xEE03 runs at 30 and accumulates
  // 2, which leaves 15.
  float real_rate, user_rate;
  std::uint64_t accumulation;
  std::vector<float> frequencies;
  // In metres, half the speed of light over a frequency: 61.2 MHz gives about 2.45 m.
  float effective_range;
  // Positions 0 to 3 within a microframe, not angles in degrees as in the meta data.
  std::vector<std::uint64_t> ranks;
  // As x, y, width and height in pixels of the mode's own image; the principal point in the
  // intrinsics is counted from its corner.
  roi_t region;
  bool calibrated;
  tq720_intrinsics_t intrinsics;
};

struct golden_device {
  const char* name;
  std::uint32_t software_id;
  // Folder of the calibration file. Both tq720 devices share one, although their software ids lead
  // to different sequence folders.
  const char* family;
  const char* sequence_folder;
  std::vector<golden_mode> modes;
};

// One rank per component, so a mode with two microframes of four components repeats the run.
const std::vector<std::uint64_t> one_microframe{0, 1, 2, 3};
const std::vector<std::uint64_t> two_microframes{0, 1, 2, 3, 0, 1, 2, 3};
// As a float this is 149896224, the nearest value to 149896229 m/s, because floats of that size
// lie 16 apart.
constexpr float light = half_speed_of_light;
// The tq280 group frames the whole image of its 320 x 240 modes.
constexpr roi_t full_qvga{0, 0, 320, 240};

// Payloads are written as rows x 4 components x width x bytes per pixel, with 2 rows more than the
// image: 482 for 480, 34 for 32. Two microframes double it for 0x1000. The region's corner is
// taken off the principal point, 319.5 - 80 = 239.5. The tiny mode first scales by 128 / 640 =
// 0.2, which turns the region into 16, 12, 96, 72; its height is then cut to 20, because 12 + 20
// reaches the last of the 32 rows.
const std::vector<golden_mode> tq720_modes{
    {0x0F01, 640, 480, 4, 0, 1, 482ull * 4 * 640 * 4, 30, 30, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
     {80, 60, 480, 360}, true, {476, 476, 239.5f, 179.5f, 0, 0, 0, 0, 0}},
    // Its preset forces dual dealiasing, so the effective range is the first one.
    {0x1000, 640, 480, 4, 1, 8, 482ull * 4 * 640 * 2 * 4, 30, 30, 1, {40.8e6f, 61.2e6f}, light / 40.8e6f,
     two_microframes, {80, 60, 480, 360}, false, {476, 476, 239.5f, 179.5f, 0, 0, 0, 0, 0}},
    // Region 80, 60, 480, 360 of a 640 reference on the 128-wide tiny mode.
    {0x0F02, 128, 32, 4, 2, 1, 34ull * 4 * 128 * 4, 60, 60, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
     {16, 12, 96, 20}, false, {476 * 0.2f, 476 * 0.2f, 319.5f * 0.2f - 16, 239.5f * 0.2f - 12, 0, 0, 0, 0, 0}},
};

// The tq280 payloads count 242 rows for 240 and the tq590 ones 243. The extra factor of 2 goes
// with the accumulation in 0xEE03 and with the second microframe in 0x5902. That last mode has the
// same two frequencies as 0x1000 but reaches the range of their common divisor, 20.4 MHz or about
// 7.35 m, instead of 3.67 m.
const std::vector<golden_device> devices{
    {"tq720a", 0x00200201, "tq720a", "tq720a/LDX4/laser/", tq720_modes},
    {"tq720a_es2", 0x00400501, "tq720a", "tq720a/720ES2/LDX3/vcsel940a/", tq720_modes},
    {"tq280",
     0x00010201,
     "tq280",
     "tq280/LDX4/laser/",
     {
         {0xEE01, 320, 240, 2, 0, 1, 242ull * 4 * 320 * 2, 30, 30, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
          full_qvga, false, {238, 238, 159.5f, 119.5f, 0, 0, 0, 0, 0}},
         {0xEE03, 320, 240, 2, 0, 2, 242ull * 4 * 320 * 2 * 2, 30, 15, 2, {61.2e6f}, light / 61.2e6f, one_microframe,
          full_qvga, false, {238, 238, 159.5f, 119.5f, 0, 0, 0, 0, 0}},
         {0xEE04, 320, 240, 2, 0, 1, 242ull * 4 * 320 * 2, 60, 60, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
          full_qvga, false, {238, 238, 159.5f, 119.5f, 0, 0, 0, 0, 0}},
         {0xEE02, 320, 240, 2, 0, 1, 242ull * 4 * 320 * 2, 30, 30, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
          full_qvga, false, {238, 238, 159.5f, 119.5f, 0, 0, 0, 0, 0}},
         // Taken as stored: nothing derived but the group region, calibrated by its flag.
         {0xE000, 0, 0, 0, -1, 0, 0, 0, 0, 0, {}, 0, {}, full_qvga, true,
          {238, 238, 159.5f, 119.5f, 0, 0, 0, 0, 0}},
     }},
    {"tq590a",
     0x00500501,
     "tq590a",
     "tq590a/LDX3/vcsel940a/",
     {
         {0x5901, 320, 240, 2, 1, 4, 243ull * 4 * 320 * 2, 30, 30, 1, {61.2e6f}, light / 61.2e6f, one_microframe,
          {40, 30, 240, 180}, false, {238, 238, 119.5f, 89.5f, 0, 0, 0, 0, 0}},
         {0x5902, 320, 240, 2, 2, 1, 243ull * 4 * 320 * 2 * 2, 15, 15, 1, {40.8e6f, 61.2e6f}, light / 20400000.0f,
          two_microframes, {40, 30, 240, 180}, false, {238, 238, 119.5f, 89.5f, 0, 0, 0, 0, 0}},
     }},
};

// Modes whose sequence defines "tagid32", so that the uid goes with the
// software id.
const std::set<std::uint32_t> uid_assigned_to_software_id{};

// Any name other than "builtin" and "dir" ends up at the zip, so a misspelt form would quietly
// test the zip twice.
std::string bundle_path(const std::string& form) {
  if (form == "builtin") {
    return "";
  }
  return (testing::data_dir() / (form == "dir" ? "bundle_dir" : "builtin_bundle.zip")).string();
}

// Pairs a bundle form with a device; three forms and four devices make twelve runs.
class handler_golden : public ::testing::TestWithParam<std::tuple<std::string, golden_device>> {};

TEST_P(handler_golden, every_mode_matches_its_hand_computed_values) {
  const auto& [form, device] = GetParam();
  tq720_configuration_handler handler(bundle_path(form));
  tq720_error_details_t error{};
  // Tables exist for 0x0F01 alone, so the calibrated flag has to differ between modes of one load.
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, calibration_of(device.family, {0x0F01}), device.software_id,
                                          &error))
      << error.message;
  EXPECT_STREQ(error.message, "success");
  std::vector<std::uint32_t> uids;
  for (const auto& mode : device.modes) {
    uids.push_back(mode.uid);
  }
  // Order counts here, so the golden rows must follow the bundle's list. ASSERT stops the test on
  // a mismatch, since looking up a uid that is not held would throw inside the loop.
  ASSERT_EQ(handler.uids(), uids);
  for (const auto& golden : device.modes) {
    SCOPED_TRACE(::testing::Message() << std::hex << golden.uid);
    const auto& c = handler.configuration_for_uid(golden.uid);
    EXPECT_EQ(c.native_width, golden.width);
    EXPECT_EQ(c.native_height, golden.height);
    EXPECT_EQ(c.bytes_per_pixel, golden.bytes_per_pixel);
    EXPECT_EQ(c.stream_type, golden.stream_type);
    EXPECT_EQ(c.number_of_frame_chunks, golden.chunks);
    EXPECT_EQ(c.payload_size, golden.payload);
    // The rates get a tolerance of 0.01, as a float worked out from timing need not land on the
    // round number.
    EXPECT_NEAR(c.real_frame_rate, golden.real_rate, 0.01);
    EXPECT_NEAR(c.user_frame_rate, golden.user_rate, 0.01);
    EXPECT_EQ(c.accumulation_size, golden.accumulation);
    EXPECT_EQ(c.modulation_frequencies, golden.frequencies);
    std::vector<float> ranges;
    for (const auto frequency : golden.frequencies) {
      // One range per frequency, made with a single float division, because the comparison after
      // the loop wants exact equality.
      ranges.push_back(light / frequency);
    }
    EXPECT_EQ(c.unambiguous_ranges, ranges);
    EXPECT_FLOAT_EQ(c.effective_unambiguous_range, golden.effective_range);
    EXPECT_EQ(c.phase_steps, golden.ranks);
    EXPECT_EQ(c.region_of_interest, golden.region);
    EXPECT_EQ(c.is_calibrated, golden.calibrated);
    EXPECT_EQ(c.calibration_uid, golden.uid);
    // The set is empty, so false is expected for each mode listed; a uid added there flips the
    // expectation here and in the decoder settings test.
    EXPECT_EQ(c.uid_assign_to_swid, uid_assigned_to_software_id.contains(golden.uid));
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(c.start_sequence.rfind(device.sequence_folder, 0), 0u) << c.start_sequence;

    const auto& info = handler.configuration_info_for_uid(golden.uid);
    EXPECT_EQ(info.uid, golden.uid);
    EXPECT_EQ(info.is_calibrated, golden.calibrated);
    // Callers are told the size of the region, not of the sensor image: 0x0F01 reports 480 x 360
    // rather than 640 x 480.
    EXPECT_EQ(info.width, golden.region.width);
    EXPECT_EQ(info.height, golden.region.height);
    EXPECT_EQ(info.frame_rate, c.user_frame_rate);
    EXPECT_EQ(info.unambiguous_range, c.effective_unambiguous_range);
    EXPECT_STREQ(info.name, c.name.c_str());
    // The address must match, not just the values: the record points at the intrinsics the handler
    // itself holds. ASSERT guards the dereference that follows.
    ASSERT_EQ(info.intrinsics, &handler.intrinsics_for_uid(golden.uid));
    const auto& lens = *info.intrinsics;
    // Compared within a few units in the last place, since scaled values such as 476 * 0.2 are not
    // exact in float.
    EXPECT_FLOAT_EQ(lens.fx, golden.intrinsics.fx);
    EXPECT_FLOAT_EQ(lens.fy, golden.intrinsics.fy);
    EXPECT_FLOAT_EQ(lens.cx, golden.intrinsics.cx);
    EXPECT_FLOAT_EQ(lens.cy, golden.intrinsics.cy);
  }
}

INSTANTIATE_TEST_SUITE_P(handler, handler_golden,
                         ::testing::Combine(::testing::Values("builtin", "dir", "zip"), ::testing::ValuesIn(devices)),
                         [](const auto& info) {
                           // Gives names such as zip_tq590a. gtest accepts only letters, digits
                           // and underscores here and wants no duplicates, so device names must
                           // keep to that.
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

// Checks that processing parameters land on the right mode, and that regions follow the mode's
// image size: the ambient region is 640 x 480 for 0x0F01 but 128 x 32 for 0x0F02.
TEST(handler, presets_reach_their_modes) {
  tq720_configuration_handler handler("");
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, {}, 0x00200201, nullptr));
  const auto& vga = handler.configuration_for_uid(0x0F01);
  EXPECT_EQ(vga.auto_exposure_parameters.roi, (roi_t{80, 60, 480, 360}));
  EXPECT_EQ(vga.ambient_parameters.roi, (roi_t{0, 0, 640, 480}));
  // The middle half of the image in each direction: 640 / 4 = 160 and 480 / 4 = 120 for the
  // corner. The tq590 check below has the same shape at 320 x 240.
  EXPECT_EQ(vga.detect_blk_parameters.roi, (roi_t{160, 120, 320, 240}));
  const auto& dual = handler.configuration_for_uid(0x1000);
  EXPECT_EQ(dual.processor_parameters.dealias_input_confidence_selector, 1u);
  // The fields not named keep their defaults, so this also proves that nothing but the region,
  // here the full image, was set for the mode.
  EXPECT_EQ(dual.auto_exposure_parameters, (auto_exposure_parameters_t{.roi = {0, 0, 640, 480}}));
  EXPECT_EQ(handler.configuration_for_uid(0x0F02).ambient_parameters.roi, (roi_t{0, 0, 128, 32}));
  EXPECT_EQ(handler.default_uids(), (std::vector<std::int32_t>{0x0F01, 0x1000}));

  tq720_configuration_handler tq590("");
  ASSERT_TRUE(tq590.load_configurations(golden_meta_reader, {}, 0x00500501, nullptr));
  EXPECT_TRUE(tq590.configuration_for_uid(0x5901).detect_blk_parameters.enable_detect);
  EXPECT_EQ(tq590.configuration_for_uid(0x5901).detect_blk_parameters.roi, (roi_t{80, 60, 160, 120}));
  EXPECT_EQ(tq590.temperature_limit_pairs()[0], (std::pair<float, float>{-10.0f, 75.0f}));
}

// Only the mode with the tap-offset feature (3) carries offsets, and their
// sum is not zero, so that the feature changes what the camera writes.
TEST(handler, tap_offsets_reach_only_the_tap_offset_mode) {
  tq720_configuration_handler handler("");
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, {}, 0x00200201, nullptr));
  for (const std::uint32_t uid : {0x0F01u, 0x1000u, 0x0F02u}) {
    SCOPED_TRACE(uid);
    const auto& configuration = handler.configuration_for_uid(uid);
    const auto& features = configuration.features;
    const bool tap_offset_mode = std::find(features.begin(), features.end(), 3) != features.end();
    // Ties the flag to a fixed uid. Without this line, a bundle in which no mode had feature 3
    // would pass the two checks below with zeros throughout.
    EXPECT_EQ(tap_offset_mode, uid == 0x1000u);
    EXPECT_EQ(configuration.mode_meta.tap_offset_first, tap_offset_mode ? 120u : 0u);
    EXPECT_EQ(configuration.mode_meta.tap_offset_second, tap_offset_mode ? 40u : 0u);
  }
}

// Feeds derive_mode_values by hand, without a bundle. The effective range of two frequencies is
// half the speed of light over their greatest common divisor.
TEST(handler, dual_frequencies_use_their_common_divisor) {
  configuration_data_t dual;
  dual.lines_to_skip = 2;
  dual.meta_frames = 1;
  dual.mode_meta.hardware_width = 640;
  dual.mode_meta.hardware_height = 480;
  dual.mode_meta.uframe_count = 2;
  dual.mode_meta.component_count = 4;
  // Given per component, 2 microframes x 4 components = 8 entries. The divisor of 61.2 and 40.8
  // MHz is 20.4 MHz, about 7.35 m.
  dual.mode_meta.modulation_frequencies = {61.2e6f, 61.2e6f, 61.2e6f, 61.2e6f, 40.8e6f, 40.8e6f, 40.8e6f, 40.8e6f};
  dual.mode_meta.phase_steps = {0, 90, 180, 270, 0, 90, 180, 270};
  dual.mode_meta.component_length = 0.01f;
  ASSERT_TRUE(derive_mode_values(dual, sensor_type_720, nullptr));
  EXPECT_FLOAT_EQ(dual.effective_unambiguous_range, 149896224.0f / 20400000.0f);
  // The short form, one frequency per microframe and one set of four phase steps that need not
  // start at 0. The divisor is now 20 MHz, about 7.49 m. Reusing the same object also shows that a
  // second derivation replaces the earlier range.
  dual.mode_meta.modulation_frequencies = {100e6f, 80e6f};
  dual.mode_meta.phase_steps = {60, 150, 240, 330};
  ASSERT_TRUE(derive_mode_values(dual, sensor_type_720, nullptr));
  EXPECT_FLOAT_EQ(dual.effective_unambiguous_range, 149896224.0f / 20000000.0f);
}

// A question to uid_for_mode and its expected answer; a code of 0 also stands for a return value
// of true.
struct mode_query {
  std::uint32_t software_id;
  std::int32_t mode, fps;
  bool calibrated_only;
  std::int32_t code;
  const char* message;
  // 0xDEAD where the query must fail, which means that the caller's variable was left alone.
  std::uint32_t uid;
};

class handler_uid_for_mode : public ::testing::TestWithParam<mode_query> {};

TEST_P(handler_uid_for_mode, answers) {
  const auto& query = GetParam();
  tq720_configuration_handler handler("");
  // One calibration serves all queries: 0x0F01 belongs to the tq720 list and 0xEE04 to the tq280
  // list, so each family has a calibrated mode to find.
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, calibration_of("tq720a", {0x0F01, 0xEE04}),
                                          query.software_id, nullptr));
  std::uint32_t uid = 0xDEAD;
  tq720_error_details_t error{};
  EXPECT_EQ(handler.uid_for_mode(query.mode, query.fps, query.calibrated_only, uid, &error), query.code == 0);
  EXPECT_EQ(error.code, query.code);
  EXPECT_STREQ(error.message, query.message);
  EXPECT_EQ(uid, query.uid);
}

// The rows separate three refusals: a mode number the family does not know, a frame rate the mode
// does not allow (25), and an allowed rate that no held mode offers (10). Asking for calibrated
// modes only turns the hit on 0x1000 into a miss, while 0xEE04 still answers. 0xEE03 is found by
// its user rate of 15, not its real rate of 30.
INSTANTIATE_TEST_SUITE_P(
    handler, handler_uid_for_mode,
    ::testing::Values(mode_query{0x00200201, 0, 30, false, 0, "success", 0x0F01},
                      mode_query{0x00200201, 1, 30, false, 0, "success", 0x1000},
                      mode_query{0x00200201, 1, 30, true, -1, "could not find matching mode", 0xDEAD},
                      mode_query{0x00200201, 0, 10, false, -1, "could not find matching mode", 0xDEAD},
                      mode_query{0x00200201, 2, 30, false, -1, "invalid mode uid", 0xDEAD},
                      mode_query{0x00200201, 0, 25, false, -1, "invalid fps for mode 1", 0xDEAD},
                      mode_query{0x00010201, 0, 30, false, -1, "invalid mode uid", 0xDEAD},
                      mode_query{0x00010201, 1, 20, false, -1, "invalid fps for mode 1", 0xDEAD},
                      mode_query{0x00010201, 1, 30, false, 0, "success", 0xEE01},
                      mode_query{0x00010201, 1, 15, false, 0, "success", 0xEE03},
                      mode_query{0x00010201, 1, 60, true, 0, "success", 0xEE04},
                      mode_query{0x00500501, 1, 30, false, -1, "invalid mode uid", 0xDEAD}));

TEST(handler, uid_for_mode_names_the_sensor_in_the_log) {
  tq720_configuration_handler handler("");
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, {}, 0x00010201, nullptr));
  // The message is logged at debug level, so the level is lowered before the call. It is a setting
  // of the shared log manager and is put back to info straight afterwards, so that later tests do
  // not run with debug output.
  log_manager::instance().set_level(spdlog::level::debug);
  testing::log_capture log;
  std::uint32_t uid = 0;
  handler.uid_for_mode(1, 30, false, uid, nullptr);
  log_manager::instance().set_level(spdlog::level::info);
  EXPECT_TRUE(log.contains(spdlog::level::debug, "This device is tq280"));
}

// Sets the same switches against different families, since some settings depend on the family and
// the mode as well as on the switches.
TEST(handler, decoder_settings_of_each_family) {
  const meta_decoder_switches switches{7, 1, 0};
  tq720_configuration_handler tq720("");
  ASSERT_TRUE(tq720.load_configurations(golden_meta_reader, {}, 0x00200201, nullptr));
  const auto& dual = tq720.configuration_for_uid(0x1000);
  const auto settings = tq720.decoder_settings(switches, dual);
  EXPECT_EQ(settings.family, sensor_family::tq720);
  EXPECT_EQ(settings.meta_kind, 5u);
  EXPECT_EQ(settings.native_width, 640u);
  EXPECT_EQ(settings.native_height, 480u);
  // 9,871,360 / 8 = 1,233,920 bytes.
  EXPECT_EQ(settings.bytes_per_chunk, dual.payload_size / 8);
  EXPECT_EQ(settings.uid_base, 0x1000u);
  EXPECT_EQ(settings.master_clock, 120000000u);
  EXPECT_EQ(settings.number_of_microframes, 2u);
  EXPECT_EQ(settings.bytes_per_pixel, 4u);
  EXPECT_TRUE(settings.confirm_uid);
  EXPECT_FALSE(settings.completement);  // the tq720 decoder has no completement
  EXPECT_TRUE(settings.exposure_uframes.empty());
  EXPECT_EQ(settings.temp_quadratic_params, dual.mode_meta.temp_quadratic_params);
  EXPECT_EQ(settings.exttemp_location, dual.mode_meta.exttemp_location);
  EXPECT_FALSE(settings.last_four_components);
  EXPECT_EQ(settings.uid, 0x1000u);

  tq720_configuration_handler tq280("");
  ASSERT_TRUE(tq280.load_configurations(golden_meta_reader, {}, 0x00010201, nullptr));
  // Other switches than above, which turn uid confirmation off and last_four_components on.
  const auto narrow = tq280.decoder_settings({0, 2, 1}, tq280.configuration_for_uid(0xEE01));
  EXPECT_EQ(narrow.family, sensor_family::tq280);
  EXPECT_FALSE(narrow.completement);
  EXPECT_FALSE(narrow.confirm_uid);
  EXPECT_TRUE(narrow.last_four_components);
  EXPECT_EQ(narrow.exposure_uframes, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(narrow.bytes_per_chunk, 242u * 4 * 320 * 2);
  // 0xEE01 yields the base 0xEE00, while 0x1000 above is its own base.
  EXPECT_EQ(narrow.uid_base, 0xEE00u);
  // Taken as stored: no chunks, so no part is accepted.
  EXPECT_EQ(tq280.decoder_settings(switches, tq280.configuration_for_uid(0xE000)).bytes_per_chunk, 0u);

  tq720_configuration_handler tq590("");
  ASSERT_TRUE(tq590.load_configurations(golden_meta_reader, {}, 0x00500501, nullptr));
  const auto wide = tq590.decoder_settings(switches, tq590.configuration_for_uid(0x5902));
  EXPECT_EQ(wide.family, sensor_family::tq590);
  // The very switches that leave this false for the tq720 turn it on here.
  EXPECT_TRUE(wide.completement);
  EXPECT_EQ(wide.uid_assign_to_swid, uid_assigned_to_software_id.contains(0x5902));
  EXPECT_EQ(wide.exposure_uframes, (std::vector<std::uint32_t>{0, 1}));
  // The mode has one chunk, so the chunk is the whole payload: 1,244,160 bytes.
  EXPECT_EQ(wide.bytes_per_chunk, 243u * 4 * 320 * 2 * 2);
}

TEST(handler, software_id_traits) {
  // Placeholders are replaced in place, and one may grow into several folders: the driver becomes
  // 720ES2/LDX3.
  std::string path = "tq720a/%ILLUMDRIVER%/%ILLUM%/ID_T720_0F01.bin";
  expand_illumination_placeholders(path, 0x400501);
  EXPECT_EQ(path, "tq720a/720ES2/LDX3/vcsel940a/ID_T720_0F01.bin");
  EXPECT_EQ(illumination_folders_of(0x100000).driver, "none");
  EXPECT_EQ(illumination_folders_of(0x100000).light_source, "none");
  EXPECT_EQ(illumination_folders_of(0x100777).driver, "LDX1");
  EXPECT_EQ(illumination_folders_of(0x100777).light_source, "vcsel940");
  EXPECT_EQ(illumination_folders_of(0x20104).driver, "LDX1");
  // An empty light source is a different answer from "none" and has to stay so.
  EXPECT_EQ(illumination_folders_of(0x20104).light_source, "");
  EXPECT_EQ(illumination_folders_of(0x430601).driver, "720ES2/LDX3_H");
  EXPECT_EQ(sensor_type(0x00200201), 720u);
  EXPECT_EQ(sensor_type(0x00610000), 590u);
  EXPECT_EQ(sensor_type(0x0003FFFF), 280u);
  // 280 is also the regular answer for ids such as 0x0003FFFF, so the warning alone tells the
  // fallback apart. The capture has to exist before the call.
  testing::log_capture log;
  EXPECT_EQ(sensor_type(0x00700000), 280u);
  EXPECT_TRUE(log.contains(spdlog::level::warn,
                           "Return the default sensor type. Because software id 0x00700000 is invalid"));
  // 61.2 million leaves 20.4 million over 40.8 million, which that divides evenly. A zero on
  // either side yields the other number.
  EXPECT_EQ(gcd(61200000, 40800000), 20400000u);
  EXPECT_EQ(gcd(7, 0), 7u);
  EXPECT_EQ(gcd(0, 7), 7u);
}

TEST(handler, lookups_of_an_absent_uid_throw) {
  tq720_configuration_handler handler("");
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, {}, 0x00200201, nullptr));
  // A uid of the tq280 list, which this handler does not hold because it loaded the tq720 list.
  EXPECT_THROW(handler.configuration_for_uid(0xEE01), std::runtime_error);
  EXPECT_THROW(handler.intrinsics_for_uid(0xEE01), std::runtime_error);
  try {
    handler.configuration_info_for_uid(0x1234);
    // Reached only if the lookup returned. The try block is there because EXPECT_THROW checks the
    // type of the exception but not its text.
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unknown uid");
  }
}

TEST(handler, a_reload_replaces_in_place_and_keeps_the_order) {
  tq720_configuration_handler handler("");
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, {}, 0x00200201, nullptr));
  // Taken before the second load, so the comparison below shows that the entry was rewritten where
  // it stands and not replaced by a new one.
  const auto* before = &handler.configuration_for_uid(0x0F02);
  // The first load had no tables and this one has them for 0x0F02, which makes the calibrated flag
  // the visible sign of the update.
  ASSERT_TRUE(handler.load_configurations(golden_meta_reader, calibration_of("tq720a", {0x0F02}), 0x00200201, nullptr));
  EXPECT_EQ(handler.uids(), (std::vector<std::uint32_t>{0x0F01, 0x1000, 0x0F02}));
  EXPECT_EQ(&handler.configuration_for_uid(0x0F02), before);
  EXPECT_TRUE(handler.configuration_info_for_uid(0x0F02).is_calibrated);
  // ASSERT, because the next line indexes the first element.
  ASSERT_EQ(handler.configuration_infos(true).size(), 1u);
  EXPECT_EQ(handler.configuration_infos(true)[0]->uid, 0x0F02u);
}

}  // namespace
}  // namespace tessera
