#pragma once

#include <cstdint>

// Integer keys of the stored msgpack records. The readers and the bundle
// generator both use these names, so a key is written down once.
namespace tessera::record_keys {

// Configuration list ("configurations.bin").
namespace configuration_list {
inline constexpr std::int32_t region_groups = 6;
inline constexpr std::int32_t uid_groups = 8;
inline constexpr std::int32_t modes = 9;
inline constexpr std::int32_t production_fallback = 10;
inline constexpr std::int32_t calibration_fallback_groups = 11;
inline constexpr std::int32_t default_uid_groups = 13;
inline constexpr std::int32_t flags = 16;
inline constexpr std::int32_t flag_17 = 17;
inline constexpr std::int32_t flag_18 = 18;
inline constexpr std::int32_t flag_19 = 19;
inline constexpr std::int32_t temperature_limit_groups = 31;
}  // namespace configuration_list

// One map of a group list: the software ids and the group's value, which may
// sit under any of four keys.
namespace group {
inline constexpr std::int32_t software_ids = 3;
inline constexpr std::int32_t value_1 = 1;
inline constexpr std::int32_t value_4 = 4;
inline constexpr std::int32_t value_12 = 12;
inline constexpr std::int32_t value_32 = 32;
}  // namespace group

// One element of the configuration list's mode list.
namespace mode_entry {
inline constexpr std::int32_t start_sequence = 0;
inline constexpr std::int32_t uid = 1;
inline constexpr std::int32_t stop_sequence = 2;
inline constexpr std::int32_t name = 5;
inline constexpr std::int32_t user_frame_rate = 7;
inline constexpr std::int32_t tsfilter_preset_post = 14;
inline constexpr std::int32_t take_as_stored = 15;
inline constexpr std::int32_t features = 20;
inline constexpr std::int32_t meta_frames = 21;
inline constexpr std::int32_t available_exposures = 30;
inline constexpr std::int32_t lines_to_skip = 33;
inline constexpr std::int32_t depth_conversion_enable = 34;
inline constexpr std::int32_t compatible_uids = 35;
inline constexpr std::int32_t tsfilter_preset_pre_low_fmod = 36;
inline constexpr std::int32_t tsfilter_preset_pre_high_fmod = 37;
inline constexpr std::int32_t tsfilter_preset_post_alternative = 38;
inline constexpr std::int32_t csv_handoffs_prefix = 39;
}  // namespace mode_entry

// Calibration record.
namespace calibration {
inline constexpr std::int32_t modes = 0;
inline constexpr std::int32_t intrinsics = 8;
inline constexpr std::int32_t cyclic_errors = 21;
inline constexpr std::int32_t gradient_errors = 22;
inline constexpr std::int32_t temperature_errors = 23;
inline constexpr std::int32_t key26_table = 26;
inline constexpr std::int32_t key27_value = 27;
inline constexpr std::int32_t strings = 29;
inline constexpr std::int32_t largest_key = 29;

namespace intrinsics_keys {
inline constexpr std::int32_t centre_x = 9;
inline constexpr std::int32_t centre_y = 10;
inline constexpr std::int32_t focal_x = 11;
inline constexpr std::int32_t focal_y = 12;
inline constexpr std::int32_t first_distortion = 13;
inline constexpr std::int32_t last_distortion = 17;
}  // namespace intrinsics_keys

namespace mode_keys {
inline constexpr std::int32_t gradient_indices = 3;
inline constexpr std::int32_t flag = 4;
inline constexpr std::int32_t temperature_indices = 5;
inline constexpr std::int32_t uid = 7;
inline constexpr std::int32_t cyclic_indices = 20;
}  // namespace mode_keys

// Shared by the error entries and the keys 26 and 27.
namespace entry_keys {
inline constexpr std::int32_t kind = 1;
inline constexpr std::int32_t values = 2;
inline constexpr std::int32_t first_values = 6;
inline constexpr std::int32_t cyclic_value = 25;
inline constexpr std::int32_t key27_float = 28;
}  // namespace entry_keys
}  // namespace calibration

// Sequence files: the top level, the meta map (key 0) and the action maps of
// the action list (key 1). Meta and action keys share one numbering.
namespace sequence {
inline constexpr std::int32_t meta = 0;
inline constexpr std::int32_t actions = 1;
inline constexpr std::int32_t extra_info = 109;
inline constexpr std::int32_t version = 121;

namespace meta_keys {
inline constexpr std::int32_t modulation_frequencies = 2;
inline constexpr std::int32_t reset_length = 3;
inline constexpr std::int32_t flush_reset_length = 4;
inline constexpr std::int32_t substrate_flush_length = 5;
inline constexpr std::int32_t integration_length = 6;
inline constexpr std::int32_t component_length = 7;
inline constexpr std::int32_t uframe_dead_length = 8;
inline constexpr std::int32_t frame_dead_length = 9;
inline constexpr std::int32_t readout_length = 10;
inline constexpr std::int32_t component_count = 11;
inline constexpr std::int32_t uframe_count = 12;
inline constexpr std::int32_t hardware_width = 13;
inline constexpr std::int32_t hardware_height = 14;
inline constexpr std::int32_t phase_steps = 15;
inline constexpr std::int32_t stream_type = 26;
inline constexpr std::int32_t uid = 27;
inline constexpr std::int32_t master_clock = 31;
inline constexpr std::int32_t tap_offset_second = 32;
inline constexpr std::int32_t key33 = 33;
inline constexpr std::int32_t tap_offset_first = 34;
inline constexpr std::int32_t dutof_mode = 36;
inline constexpr std::int32_t line_length = 50;
inline constexpr std::int32_t frame_su_length = 51;
inline constexpr std::int32_t pllout = 52;
inline constexpr std::int32_t reg_define = 100;
inline constexpr std::int32_t key101 = 101;
inline constexpr std::int32_t exttemp_location = 102;
inline constexpr std::int32_t exposure_uframes = 103;
inline constexpr std::int32_t temp_quadratic_params = 105;
}  // namespace meta_keys

namespace action_keys {
inline constexpr std::int32_t type = 16;
inline constexpr std::int32_t target = 17;
inline constexpr std::int32_t slave = 18;
inline constexpr std::int32_t address = 19;
inline constexpr std::int32_t address_size = 20;
inline constexpr std::int32_t value = 21;
inline constexpr std::int32_t value_size = 22;
inline constexpr std::int32_t lsb = 23;
inline constexpr std::int32_t msb = 24;
inline constexpr std::int32_t function_name = 28;
inline constexpr std::int32_t enable = 29;
inline constexpr std::int32_t pattern = 30;
inline constexpr std::int32_t timeout = 35;
inline constexpr std::int32_t bus = 37;
inline constexpr std::int32_t regtype = 99;
inline constexpr std::int32_t parameters = 106;
}  // namespace action_keys
}  // namespace sequence

}  // namespace tessera::record_keys
