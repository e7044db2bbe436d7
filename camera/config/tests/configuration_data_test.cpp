/*
 * Pins the default values of configuration_data_t, the independence of its copies, and the text
 * that configuration_text prints. The two dump tests compare the whole string, so adding,
 * renaming, reordering or reformatting a printed field breaks both. Nested groups such as
 * mode_meta and auto_exposure_parameters have no line in that text, so changes to them have to be
 * caught by the defaults and copy tests.
 */
#include <gtest/gtest.h>

#include "config/records/configuration_data.h"

namespace tessera {
namespace {

// A record that is filled only in part keeps these values for the rest, so changing one alters
// results for input that omits the field.
TEST(ConfigurationData, Defaults) {
  const configuration_data_t configuration;
  EXPECT_EQ(configuration.stream_type, -1);
  EXPECT_EQ(configuration.tsfilter_preset_pre_low_fmod, 8u);
  EXPECT_EQ(configuration.tsfilter_preset_pre_high_fmod, 9u);
  // 65535 is the largest 16-bit value. A configuration_mode_entry starts the field of the same
  // name at 0 instead, so the two defaults must not be swapped.
  EXPECT_EQ(configuration.tsfilter_preset_post, 65535u);
  EXPECT_TRUE(configuration.depth_conversion_enable);
  EXPECT_EQ(configuration.auto_exposure_parameters.algo_id, 2);
  EXPECT_EQ(configuration.auto_exposure_parameters.exposure_time_range, (std::array<std::uint16_t, 2>{10, 1000}));
  // The main parameters and the extension each hold their own range. They start equal, and
  // changing one default does not change the other.
  EXPECT_EQ(configuration.auto_exposure_extension.exposure_time_range, (std::array<std::uint16_t, 2>{10, 1000}));
  EXPECT_TRUE(configuration.auto_exposure_extension.enabled);
  EXPECT_EQ(configuration.mode_meta.dutof_mode, 4u);
  EXPECT_EQ(configuration.mode_meta.key101_value, 255u);
  EXPECT_EQ(configuration.mode_meta.temp_quadratic_params, (std::vector<float>{0, 1, 0, 0, 0, -1}));
  EXPECT_EQ(configuration.ambient_parameters.confidence_control_point, (std::array<std::uint16_t, 2>{200, 300}));
  EXPECT_EQ(configuration.detect_blk_parameters.roi_confidence_average_range, (std::array<float, 2>{0.3f, 2.0f}));
  // The comparison is exact, so the f suffix matters: the double -0.01 and the float -0.01f are
  // different values.
  EXPECT_EQ(configuration.processor_parameters.depth_integration_correction_slope, -0.01f);
}

// Covers a plain vector and a string inside a vector of structs, because a copy that shared either
// one would let an edit reach the source.
TEST(ConfigurationData, CopiesAreDeep) {
  configuration_data_t source;
  source.phase_steps = {0, 1, 2, 3};
  source.mode_meta.register_map.push_back({"tagid32", 1, 0x1234, 0, 31});
  configuration_data_t copy = source;
  // Both edits are made through the copy, so the source must still show 0 and "tagid32" below.
  copy.phase_steps[0] = 9;
  copy.mode_meta.register_map[0].name = "changed";
  EXPECT_EQ(source.phase_steps, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(source.mode_meta.register_map[0].name, "tagid32");
  // The 9 written into the copy must arrive in the moved record. After this line copy is moved
  // from and its contents are not read again.
  const configuration_data_t moved = std::move(copy);
  EXPECT_EQ(moved.phase_steps[0], 9u);
}

// Fixes the text for empty values: an empty list prints as [], a region as four zeros in braces,
// and an empty string leaves the space after its colon. The last line ends with a newline as well.
TEST(ConfigurationData, DumpOfTheDefaultRecord) {
  EXPECT_EQ(configuration_text(configuration_data_t{}),
            "is_calibrated: false\n"
            "uid: 0x0\n"
            "calibration_uid: 0x0\n"
            "native_width: 0\n"
            "native_height: 0\n"
            "number_of_frame_chunks: 0\n"
            "bytes_per_pixel: 0\n"
            "stream_type: -1\n"
            "number_of_microframes: 0\n"
            "number_of_components: 0\n"
            "user_frame_rate: 0\n"
            "real_frame_rate: 0\n"
            "effective_unambiguous_range: 0\n"
            "phase_steps: []\n"
            "modulation_frequencies: []\n"
            "unambiguous_ranges: []\n"
            "available_exposures: []\n"
            "payload_size: 0\n"
            "accumulation_size: 0\n"
            "start_sequence: \n"
            "stop_sequence: \n"
            "csv_handoffs_prefix: \n"
            "name: \n"
            "region_of_interest: {0, 0, 0, 0}\n"
            "tsfilter_preset_pre_low_fmod: 8\n"
            "tsfilter_preset_pre_high_fmod: 9\n"
            "tsfilter_preset_post: 65535\n"
            "meta_frames: 0\n"
            "lines_to_skip: 0\n"
            "depth_conversion_enable: true\n"
            "compatible_uids: []\n"
            "uid_assign_to_swid: false\n");
}

// Gives nearly every printed field a value other than its default, so a line that printed the
// wrong member would show. The two pre presets stay unset and must print their defaults, 8 and 9.
TEST(ConfigurationData, DumpOfAFilledRecord) {
  configuration_data_t c;
  c.is_calibrated = true;
  c.uid = 0x1000;
  c.calibration_uid = 0xEE01;
  c.native_width = 640;
  c.native_height = 480;
  c.number_of_frame_chunks = 2;
  c.bytes_per_pixel = 4;
  c.stream_type = 1;
  c.number_of_microframes = 2;
  c.number_of_components = 4;
  c.user_frame_rate = 15.0f;
  c.real_frame_rate = 30.5f;
  c.effective_unambiguous_range = 7.5f;
  c.phase_steps = {0, 1, 2, 3};
  // Large whole floats must print as plain digits, 40800000, with neither an exponent nor a
  // trailing fraction.
  c.modulation_frequencies = {40800000.0f, 61200000.0f};
  c.unambiguous_ranges = {3.5f, 2.25f};
  c.available_exposures = {100, 1000};
  c.payload_size = 4960000;
  c.accumulation_size = 2;
  c.start_sequence = "tq720a/LDX4/laser/ID_T720_1000_vga_dual_30fps.bin";
  c.stop_sequence = "tq720a/LDX4/STOP_SEQUENCE.bin";
  c.csv_handoffs_prefix = "csv/a";
  c.name = "vga_dual_30fps";
  c.region_of_interest = {80, 60, 480, 360};
  c.tsfilter_preset_post = 3;
  c.meta_frames = 1;
  c.lines_to_skip = 2;
  c.depth_conversion_enable = false;
  // The list prints in decimal although uid and calibration_uid print in lower-case hex. The same
  // 0xEE01 therefore appears as 0xee01 on one line and as 60929 on another.
  c.compatible_uids = {0xEE01, 7};
  c.uid_assign_to_swid = true;
  EXPECT_EQ(configuration_text(c),
            "is_calibrated: true\n"
            "uid: 0x1000\n"
            "calibration_uid: 0xee01\n"
            "native_width: 640\n"
            "native_height: 480\n"
            "number_of_frame_chunks: 2\n"
            "bytes_per_pixel: 4\n"
            "stream_type: 1\n"
            "number_of_microframes: 2\n"
            "number_of_components: 4\n"
            "user_frame_rate: 15\n"
            "real_frame_rate: 30.5\n"
            "effective_unambiguous_range: 7.5\n"
            "phase_steps: [0, 1, 2, 3]\n"
            "modulation_frequencies: [40800000, 61200000]\n"
            "unambiguous_ranges: [3.5, 2.25]\n"
            "available_exposures: [100, 1000]\n"
            "payload_size: 4960000\n"
            "accumulation_size: 2\n"
            "start_sequence: tq720a/LDX4/laser/ID_T720_1000_vga_dual_30fps.bin\n"
            "stop_sequence: tq720a/LDX4/STOP_SEQUENCE.bin\n"
            "csv_handoffs_prefix: csv/a\n"
            "name: vga_dual_30fps\n"
            "region_of_interest: {80, 60, 480, 360}\n"
            "tsfilter_preset_pre_low_fmod: 8\n"
            "tsfilter_preset_pre_high_fmod: 9\n"
            "tsfilter_preset_post: 3\n"
            "meta_frames: 1\n"
            "lines_to_skip: 2\n"
            "depth_conversion_enable: false\n"
            "compatible_uids: [60929, 7]\n"
            "uid_assign_to_swid: true\n");
}

}  // namespace
}  // namespace tessera
