#pragma once

// The chain's clean-up steps on the 16-bit depth plane: bilateral smoothing,
// the two flying-pixel filters, pixel density, hole filling and the 3 x 3
// median. Depth values are read as signed 16-bit: 32001 marks an invalid
// pixel, 32002 a saturated one, 32003 and above the other codes.
//
// Each step that works on groups of pixels has an SSE4.1 form and a portable
// form chosen by `use_sse`; both give the same bits on every plane size (the
// SSE form covers whole groups and the portable code finishes each row). The
// views of one call share one size; input and output are distinct planes.
// The window steps that take a band runner run in its row bands (they read
// only their input, so with the one band's bits).

#include <cstdint>
#include "aligned_image.h"
#include "camera_geometry/camera_types.h"
#include "engine_states.h"
#include "row_bands.h"

namespace tessera {

// Edge-preserving smoothing of `in` into `out` through the state's padded
// plane (of the views' size); 32001 and 32002 neither take part nor change.
void bilateral_filter(bilateral_state& state, image_view<const std::uint16_t> in, image_view<std::uint16_t> out,
                      bool use_sse);

// The kill_flyings group of a preset, without its switch.
struct kill_flying_settings {
  std::int32_t max_close_range_distance = 3000;
  std::int32_t max_delta_depth_close = 30;
  std::int32_t max_delta_depth_far = 50;
  float max_delta_confidence = 0.0f;
};

// Writes `code` over pixels that jump away from both neighbours along a row
// or a column. Widths that are multiples of 8 take the 8-pixel path, which
// needs 16-byte aligned `in` and `out` and returns 2 without writing when
// either is not; otherwise 0.
std::int32_t kill_flying(image_view<const std::uint16_t> in, image_view<const float> confidence,
                         image_view<std::uint16_t> out, const kill_flying_settings& settings, std::uint16_t code,
                         bool use_sse, const tsfilter_band_runner_t& bands = {});

// The normal_based_kill_flyings group of a preset, without its switch and tag.
struct normal_kill_flying_settings {
  float normal_max_angle = 0.2f;
  std::int32_t max_distance = 2500;
};

// Writes `code` in place over pixels whose surface normal turns too far from
// their viewing ray. `rays` holds the unit ray of every pixel and
// `point_cloud` receives every pixel's point (both W x H, (x, depth, y)).
void normal_based_kill_flying(image_view<std::uint16_t> depth, const ts::camera_geometry::point3* rays,
                              ts::camera_geometry::point3* point_cloud, const normal_kill_flying_settings& settings,
                              std::uint16_t code);

// Writes `code` over valid pixels with at least `max_bad_neighbors` of their
// eight neighbours invalid or coded.
void pixel_density(image_view<const std::uint16_t> in, image_view<std::uint16_t> out, std::int32_t max_bad_neighbors,
                   std::uint16_t code, const tsfilter_band_runner_t& bands = {});

// An invalid interior pixel (not 32002) takes the smallest value of its
// 3 x 3 window when at least `min_valid_neighbors` of the nine are valid.
void fill_depth_holes(image_view<const std::uint16_t> in, image_view<std::uint16_t> out,
                      std::int32_t min_valid_neighbors, std::uint16_t invalid_value, bool use_sse,
                      const tsfilter_band_runner_t& bands = {});

// The same decision made on the depth plane fills zero confidences with the
// largest confidence of the window.
void fill_confidence_holes(image_view<const std::uint16_t> depth, image_view<const std::uint16_t> confidence_in,
                           image_view<std::uint16_t> confidence_out, std::int32_t min_valid_neighbors,
                           std::uint16_t invalid_value, bool use_sse, const tsfilter_band_runner_t& bands = {});

// Median of the three row medians of the 3 x 3 window; markers take part as
// numbers and the outer rows and columns are copied.
void median_3x3(image_view<const std::uint16_t> in, image_view<std::uint16_t> out, bool use_sse,
                const tsfilter_band_runner_t& bands = {});
void median_3x3(image_view<const float> in, image_view<float> out, bool use_sse,
                const tsfilter_band_runner_t& bands = {});

}  // namespace tessera
