#pragma once

// The per-pixel steps both depth processors call: plain loops over planes
// they are handed, keeping no state of their own.

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "camera_geometry/camera_types.h"
#include "config/records/configuration_data.h"
#include "depth_codes.h"
#include "phasekit.h"
#include "processing/processor.h"
#include "tq/cpu.h"

namespace tessera {

class ts_filter;
class band_pool;

// Phase codes of the 16-bit phase planes.
inline constexpr std::uint16_t phase_invalid = 0x8001;
inline constexpr std::uint16_t phase_saturated = 0x8002;

// Depth codes of the 16-bit depth planes.
inline constexpr std::uint16_t depth_invalid = depth_code::invalid;
inline constexpr std::uint16_t depth_saturated = depth_code::saturated;

// One microframe's four components (component k at phase_steps[k] x
// bytes_per_pixel x (pixel_count + lines_to_skip x native_width) bytes) into
// I and Q: through `compute_iq` when it is set, else phasekit's 16-bit
// (2 bytes per pixel) or 24-bit (4 bytes) converter. False for another
// sample size without a callable, or when the callable fails. With a pool
// the callable or converter runs on the pool's bands of the pixels at once
// (it must allow that); same result.
bool raw_to_iq(const compute_iq_callback& compute_iq, const configuration_data_t& configuration,
               const std::uint8_t* microframe, std::int16_t* i, std::int16_t* q, std::uint64_t pixel_count,
               std::uint64_t bytes_per_pixel, const std::uint64_t* phase_steps, band_pool* pool = nullptr);

// The form of the processors' own pixel loops, chosen once per process as
// tq::cpu::widest_form() answers at the first call.
tq::cpu::simd_form chosen_pixel_loop_form();

// Phase and confidence (read as signed) back into float I and Q through the
// direction tables of 32768 entries: 32770 gives 32767.0 twice, any other
// phase from 32768 on 32766.0 twice (no table entry exists for them). Every
// form gives the same bits; the first overload runs the chosen one.
void pc_to_iq(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q, const float* cosine,
              const float* sine, std::uint64_t count);
void pc_to_iq(const std::uint16_t* phase, const std::uint16_t* confidence, float* i, float* q, const float* cosine,
              const float* sine, std::uint64_t count, tq::cpu::simd_form form);

// Depth corrected for the frame's exposure: every value below 32001 becomes
// value - offset, rounded (16-bit form), and clamped to
// [0, range_m x 1000]; computed in float, a non-finite result counting as 0.
// Codes stay.
void depth_integration_correction(std::uint16_t* depth, std::uint64_t count, float offset, float range_m);
void depth_integration_correction(float* depth, std::uint64_t count, float offset, float range_m);

// Phase shifted by a piecewise-linear offset of the confidence
// (c1, o1, c2, o2, c3, o3); phases with bit 15 set, and pixels whose
// corrected phase is not finite, keep their value.
void color_dependency_correction(std::uint16_t* phase, const std::uint16_t* confidence, std::uint64_t count,
                                 const std::array<float, 6>& control_points);

// Filtered depth (millimetres) back into phase over `range_mm`: 32001 gives
// 0x8001, 32002 and above 0x8002, other values the rounded phase clamped to
// 0..32767. Every form gives the same bits; the first overload runs the
// chosen one.
void depth_to_phase(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float range_mm);
void depth_to_phase(const std::uint16_t* depth, std::uint16_t* phase, std::uint64_t count, float range_mm,
                    tq::cpu::simd_form form);

// Float planar vertices (x, y, depth planes of n) from metres to
// millimetres: x and y times 1000, depth z >= 0 times 1000 and negative
// codes 32000 - z. With `vertices_int16` the same values, rounded and
// clamped to 16 bits, go there too.
void vertices_to_millimetres(float* vertices, std::int16_t* vertices_int16, std::uint64_t n);
// The pipelines' "x_y_depth update": vertices_to_millimetres when float
// depth is on and radial output off, into the 16-bit planes too when they
// are on.
void update_vertices_to_millimetres(float* vertices, std::int16_t* vertices_int16, std::uint64_t n,
                                    const processing_properties& properties);

// Whether the engine's current preset fills saturated confidence itself, so
// the processor's own filling stays out: binning, or saturation filling on
// confidence or together with matching invalid depth to null confidence.
// False without an engine.
bool engine_fills_saturation(const ts_filter* engine);

// Zero confidences of saturated pixels take the largest confidence of the
// pixels not saturated: a pixel qualifies when its unfiltered phase is
// `saturated_code`, or, with `depth` given, when its depth is 32002.
void confidence_saturation_filling(std::uint16_t* confidence, const std::uint16_t* unfiltered_phase,
                                   const std::int16_t* depth, std::uint64_t count, std::uint16_t saturated_code);
// The same over the float depth plane: 32002.0 marks saturation.
void confidence_saturation_filling_float(std::uint16_t* confidence, const std::uint16_t* unfiltered_phase,
                                         const float* depth, std::uint64_t count, std::uint16_t saturated_code);

// Phase into depth or planar vertices through the vector fields (planes
// x, y, z of n): the float forms when float depth is on, else the 16-bit
// ones; x and y too when x_and_y is 1. Depth alone, pixel by pixel, runs in
// the pool's bands when there is a pool.
void phase_to_vertices(const std::uint16_t* phase, const std::int16_t* field_int16, const float* field_float,
                       std::int16_t* vertices_int16, float* vertices_float, std::uint64_t n,
                       const processing_properties& properties, band_pool* pool = nullptr);

// The exposure-dependent depth correction of the depth planes that are on:
// offset (frame exposure - the mode's exposure) x the slope, range the
// effective unambiguous range.
void correct_depth_for_exposure(const configuration_data_t& configuration, const orla_meta_data& meta,
                                const processing_properties& properties, std::int16_t* depth_int16, float* depth_float,
                                std::uint64_t n);

// Resamples a width x height plane through the fisheye remap table (2
// floats a pixel, normalised): pixel i takes the value of `copy` (the
// plane as it was) at (x fx + cx, y fy + cy) rounded, when that point lies
// in the image; the rounding stays on the last column and row.
void remap_plane(std::uint16_t* plane, std::uint16_t* copy, const float* table, const phasekit_intrinsics_t& lens,
                 std::uint64_t width, std::uint64_t height);

// The filter engine's size record: width, height, the lens of `intrinsics`
// with 0 in the fourth distortion slot and the last two lens values after.
ts::camera_geometry::camera_parameters filter_camera_parameters(const configuration_data_t& configuration,
                                                                const phasekit_intrinsics_t& intrinsics);

// The engine's binning factors (h, v): its current preset's num_h, num_v
// when binning and subsampling are both on, else (1, 1); (1, 1) without an
// engine.
std::pair<std::int32_t, std::int32_t> binning_factors(const ts_filter* engine);

// A failed filter chain: logs "Failed to filter depth map - status {}" at
// most once a second of the project clock (`last_ms` holds the time of the
// last line, -1 before the first) and answers -1 "failed to filter depth
// map".
bool report_filter_failure(std::int32_t status, std::int64_t& last_ms, tq720_error_details_t* error);

// A pixel's depth in both planes' forms: a depth code as it is, or a phase
// times the scale (the 16-bit form rounded).
struct pixel_depth {
  std::int16_t int16;
  float value;
};
inline pixel_depth coded_depth(std::uint16_t code) {
  const auto int16 = static_cast<std::int16_t>(code);
  return {int16, static_cast<float>(int16)};
}
inline pixel_depth scaled_depth(float phase, float scale) {
  const float value = phase * scale;
  return {static_cast<std::int16_t>(std::trunc(value + 0.5f)), value};
}
// Pixel k of the depth planes that are on.
inline void store_depth(const processing_properties& properties, pixel_depth depth, std::int16_t* depth_int16,
                        float* depth_float, std::uint64_t k) {
  if (properties.int16_depth == 1) depth_int16[k] = depth.int16;
  if (properties.float_depth == 1) depth_float[k] = depth.value;
}

// The filtered radial depth into the depth planes that are on (the float
// one reading it as signed).
void copy_radial_depth(const std::uint16_t* filtered, std::int16_t* depth_int16, float* depth_float, std::uint64_t n,
                       const processing_properties& properties);

}  // namespace tessera
