#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config/records/configuration_data.h"
#include "config/records/configuration_list.h"
#include "tq720.h"

// The values of a configuration that follow from its meta data, its group
// region and its frame rates.
namespace tessera {

// Half the speed of light in metres per second, as a single-precision float.
inline constexpr float half_speed_of_light = 149896224.0f;

// Fills frequencies, ranges, sizes, bytes per pixel, stream type, chunks,
// real frame rate, phase ranks and `uid_assign_to_swid` from the
// configuration's `mode_meta`. Values no sensor can have (microframe or
// component counts outside the bounds of config/limits.h, no or out-of-range
// frequencies, a bad master clock or frame period, a payload beyond 64 bits)
// give -1 "failed to read meta data"; phase steps that do not divide the
// components give -1 "unexpected number of phase steps".
bool derive_mode_values(configuration_data_t& configuration, std::uint32_t sensor_type,
                        tq720_error_details_t* error);

// Per component, the rank of its phase step within its microframe; nothing
// when the steps do not divide components × microframes. Linear in the
// ranks it gives.
std::optional<std::vector<std::uint64_t>> phase_step_ranks(const std::vector<float>& steps,
                                                           std::uint32_t components, std::uint32_t microframes);

// The group region on the native image: scaled from its reference width (320
// or 640) unless `scale` is false, then clamped to the image, never below 0.
roi_t native_region(const region_group_value& region, std::uint32_t native_width, std::uint32_t native_height,
                    bool scale);

// Step from the sensor's rate to the caller's: sets `user_frame_rate` and
// `accumulation_size` and multiplies payload and chunks. A user rate that is
// not a positive finite number, or whose accumulation does not fit 32 bits,
// counts as absent. False (with -1) when frames would accumulate over more
// than one microframe or meta frame, or the sizes overflow.
bool apply_user_frame_rate(configuration_data_t& configuration, float user_frame_rate,
                           tq720_error_details_t* error);

}  // namespace tessera
