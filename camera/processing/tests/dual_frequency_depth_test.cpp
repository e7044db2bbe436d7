#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dual_frequency_fixture.h"

// Depth quality of the dual-frequency processor on the synthetic scene:
// seeded noise on a wall with and without the default presets, and a box
// before a wall.
namespace tessera::testing {
namespace {

using plane_index = processor_output_t::plane_index;

struct wall_statistics {
  double mean_error = 0.0;
  double spread = 0.0;  // standard deviation
  double valid_share = 0.0;
  std::size_t whole_turns = 0;  // valid pixels half a high-frequency turn or more off
  std::size_t count = 0;
};

// The last of `frames` noisy frames (each its own noise) of a wall at
// `wall_mm`, over pixels at least `margin` from the border.
wall_statistics noisy_wall(const configuration_data_t& configuration, const processing_properties& properties,
                           double wall_mm, int frames, std::uint32_t margin) {
  dual_frequency_processor processor({});
  EXPECT_TRUE(
      processor.configure(configuration, {}, pinhole_for(configuration), properties, bundle_filter_presets(), nullptr));
  payload_request request;
  request.scene = wall_at(wall_mm);
  request.lens = pinhole_for(configuration);
  request.noise = {true, 11, 12.0, 0.0};
  for (int frame = 0; frame < frames; ++frame) {
    request.frame_number = static_cast<std::uint64_t>(frame);
    const auto payload = build_payload(configuration, request);
    EXPECT_EQ(processor.process(configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
              (process_result{true, 0}));
  }
  const auto depth = plane_values<std::int16_t>(processor.output()->planes[plane_index::depth_int16]);
  const double half_turn = configuration.unambiguous_ranges[1] * 1000.0 / 2.0;
  wall_statistics out;
  double sum = 0.0;
  double squares = 0.0;
  std::size_t pixels = 0;
  for (std::uint32_t y = margin; y + margin < configuration.native_height; ++y) {
    for (std::uint32_t x = margin; x + margin < configuration.native_width; ++x) {
      ++pixels;
      const std::int16_t d = depth[y * configuration.native_width + x];
      if (d >= 32001 || d <= 0) continue;
      const double error = d - wall_mm;
      if (std::fabs(error) >= half_turn) {
        ++out.whole_turns;
        continue;
      }
      sum += error;
      squares += error * error;
      ++out.count;
    }
  }
  out.mean_error = sum / static_cast<double>(out.count);
  out.spread = std::sqrt(squares / static_cast<double>(out.count) - out.mean_error * out.mean_error);
  out.valid_share = static_cast<double>(out.count + out.whole_turns) / static_cast<double>(pixels);
  return out;
}

class dual_frequency_depth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto configuration = small_dual_mode(160, 120);
    auto off = depth_properties(true, false, false, false, false);
    off.processing = 0;
    plain_ = noisy_wall(configuration, off, 2000.0, 3, 8);
    filtered_ = noisy_wall(configuration, depth_properties(true, false, false, false, true), 2000.0, 3, 8);
  }
  void SetUp() override {
    RecordProperty("spread_engines_off_mm", std::to_string(plain_.spread));
    RecordProperty("spread_default_presets_mm", std::to_string(filtered_.spread));
    RecordProperty("mean_error_default_presets_mm", std::to_string(filtered_.mean_error));
  }

  static inline wall_statistics plain_;
  static inline wall_statistics filtered_;
};

TEST_F(dual_frequency_depth, the_default_presets_keep_the_noisy_wall_in_place_and_valid) {
  // Zero-mean noise averages out: the mean stays within the sample rounding
  // (1 mm) plus three standard errors of the unfiltered spread.
  const double mean_bound = 1.0 + 3.0 * plain_.spread / std::sqrt(static_cast<double>(filtered_.count));
  EXPECT_LE(std::fabs(filtered_.mean_error), mean_bound);
  EXPECT_GE(filtered_.valid_share, 0.99);
  EXPECT_EQ(filtered_.whole_turns, 0u);
  EXPECT_EQ(plain_.whole_turns, 0u);
}

// The default presets (pre 8 and 9, post 3) bring the spread from about
// 14.8 mm to 10.3 mm (pre-filters alone 14.5 mm): seven tenths, not half.
TEST_F(dual_frequency_depth, the_default_presets_narrow_the_spread_by_a_quarter) {
  EXPECT_LE(filtered_.spread, plain_.spread * 0.75);
}

// A box whose face is 700 mm away before a wall at 3.0 m, supersampled 4 x 4
// so that pixels on the outline mix both surfaces. The view is low enough
// that its corners see the wall within the effective range (R0 = 3.67 m,
// forced): at 160 x 120 the corners lie 3.9 m away and wrap, as the range
// says they must. Every size has the same field of view (the focal length
// is three quarters of the width).
struct box_scene {
  std::uint32_t width;
  std::uint32_t height;
  phasekit_intrinsics_t lens;
  std::vector<float> depth;
  std::vector<std::uint16_t> confidence;
  configuration_data_t configuration;
};

constexpr double wall_mm = 3000.0;
constexpr double box_mm = 700.0;
constexpr double box_fraction = 0.25;

box_scene box_before_wall(std::uint32_t width, std::uint32_t height, const processing_properties& properties,
                          const std::vector<std::uint8_t>& presets, double box = box_fraction) {
  box_scene out{width, height, {}, {}, {}, small_dual_mode(width, height)};
  out.lens = pinhole_for(out.configuration);
  payload_request request;
  request.scene = box > 0.0 ? wall_with_near_box(wall_mm, box_mm, box) : wall_at(wall_mm);
  request.lens = out.lens;
  request.supersampling = 4;
  const auto payload = build_payload(out.configuration, request);
  dual_frequency_processor processor({});
  EXPECT_TRUE(processor.configure(out.configuration, {}, out.lens, properties, presets, nullptr));
  EXPECT_EQ(processor.process(out.configuration, {}, payload.data(), frame_meta(480), properties, 0, nullptr),
            (process_result{true, 0}));
  out.depth = plane_values<float>(processor.output()->planes[plane_index::depth_float]);
  out.confidence = plane_values<std::uint16_t>(processor.output()->planes[plane_index::confidence]);
  return out;
}

// Pixels from the image border: 0 on the outer ring.
std::uint32_t from_border(const box_scene& b, std::uint32_t u, std::uint32_t v) {
  return std::min({u, v, b.width - 1 - u, b.height - 1 - v});
}

struct box_scene_errors {
  double worst_surface = 0.0;  // mm, pixels 2 px or more from the outline
  std::size_t surface_misses = 0;
  double worst_flying = 0.0;  // mm from the nearer surface
  std::size_t flying = 0;
  std::size_t pixels = 0;
};

// Over the pixels at least `margin` from the image border.
box_scene_errors surface_errors(const box_scene& b, std::uint32_t margin) {
  // The face's outline in pixels: it fills the central box_fraction of the
  // view across, three quarters of that up; negative inside.
  const double half_u = box_fraction * 0.5 * b.width;
  const double half_v = 0.75 * half_u;
  box_scene_errors out;
  for (std::uint32_t v = 0; v < b.height; ++v) {
    for (std::uint32_t u = 0; u < b.width; ++u) {
      const std::size_t k = std::size_t{v} * b.width + u;
      if (b.depth[k] >= 32001.0f || from_border(b, u, v) < margin) continue;
      ++out.pixels;
      // The tolerance: the plane bound of whole-number samples at this
      // pixel's confidence.
      const double bound = sample_rounding_bound_mm(b.configuration, b.confidence[k]);
      const double edge = std::max(std::fabs(u - b.lens.cx) - half_u, std::fabs(v - b.lens.cy) - half_v);
      // 2 px keep the 4 x 4 supersampled edge mixture out.
      if (std::fabs(edge) >= 2.0) {
        const double error = std::fabs(b.depth[k] - (edge < 0.0 ? box_mm : wall_mm));
        out.worst_surface = std::max(out.worst_surface, error);
        out.surface_misses += error > bound;
      }
      const double nearer = std::min(std::fabs(b.depth[k] - box_mm), std::fabs(b.depth[k] - wall_mm));
      out.worst_flying = std::max(out.worst_flying, nearer);
      out.flying += nearer > bound;
    }
  }
  return out;
}

TEST(dual_frequency_depth_edges, a_box_before_a_wall_keeps_its_surfaces) {
  auto properties = depth_properties(true, true, false, false);
  properties.processing = 0;
  const auto errors = surface_errors(box_before_wall(160, 48, properties, {}), 0);
  RecordProperty("worst_surface_error_mm", std::to_string(errors.worst_surface));
  EXPECT_EQ(errors.surface_misses, 0u);
}

// With the default presets (pre 8 and 9, post 3) no pixel between the
// surfaces survives, and every pixel off the image border holds the plane
// bound. Checked at 640 x 192, where a pixel's radial slope is a quarter of
// its slope at 160 x 48: the filters' border effect (below) stays on the
// outer ring.
TEST(dual_frequency_depth_edges, the_default_presets_leave_no_flying_pixels_off_the_border) {
  const auto errors = surface_errors(
      box_before_wall(640, 192, depth_properties(true, true, false, false, true), bundle_filter_presets()), 1);
  RecordProperty("worst_distance_from_both_surfaces_mm", std::to_string(errors.worst_flying));
  std::printf("off the border: worst %.2f mm from the nearer surface, %zu of %zu beyond the bound\n",
              errors.worst_flying, errors.flying, errors.pixels);
  EXPECT_GT(errors.pixels, 0u);
  EXPECT_EQ(errors.flying, 0u);
}

// The filters smooth radial depth; a pixel of the outer ring has neighbours
// on its inward side only, so it moves toward them: at most the radial
// slope to its inward neighbours times the chain's one-sided reach, on top
// of the plane bound. The view is symmetric, and so is the move.
TEST(dual_frequency_depth_edges, the_default_presets_move_the_outer_ring_by_its_radial_slope_symmetrically) {
  // The diffusion stencil of the pre- and post-filters reaches one pixel to
  // each side (measured: at most 0.56 of the slope beyond the plane bound).
  constexpr double one_sided_reach = 1.0;
  const auto b = box_before_wall(160, 48, depth_properties(true, true, false, false, true), bundle_filter_presets(), 0.0);
  const auto radial = [&](double u, double v) {
    const double x = (u - b.lens.cx) / b.lens.fx;
    const double y = (v - b.lens.cy) / b.lens.fy;
    return wall_mm * std::sqrt(1.0 + x * x + y * y);
  };
  double worst_error = 0.0, worst_share = 0.0, worst_asymmetry = 0.0;
  std::size_t ring = 0;
  for (std::uint32_t v = 0; v < b.height; ++v) {
    for (std::uint32_t u = 0; u < b.width; ++u) {
      if (from_border(b, u, v) != 0) continue;
      const std::size_t k = std::size_t{v} * b.width + u;
      ASSERT_LT(b.depth[k], 32001.0f) << u << "," << v;
      ++ring;
      // The steepest step to a neighbour inside the image.
      double slope = 0.0;
      for (const auto& [du, dv] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const auto nu = static_cast<std::int64_t>(u) + du;
        const auto nv = static_cast<std::int64_t>(v) + dv;
        if (nu < 0 || nv < 0 || nu >= b.width || nv >= b.height) continue;
        slope = std::max(slope, std::fabs(radial(u, v) - radial(static_cast<double>(nu), static_cast<double>(nv))));
      }
      const double error = std::fabs(b.depth[k] - wall_mm);
      const double bound = sample_rounding_bound_mm(b.configuration, b.confidence[k]);
      worst_error = std::max(worst_error, error);
      worst_share = std::max(worst_share, (error - bound) / slope);
      EXPECT_LE(error, one_sided_reach * slope + bound) << u << "," << v;
      const std::size_t mirrored = std::size_t{v} * b.width + (b.width - 1 - u);
      const double asymmetry = std::fabs(b.depth[k] - b.depth[mirrored]);
      worst_asymmetry = std::max(worst_asymmetry, asymmetry);
      EXPECT_LE(asymmetry, 1.0) << u << "," << v;
    }
  }
  std::printf("outer ring of %zu: worst %.2f mm, at most %.2f slopes beyond the bound, left-right %.2f mm\n", ring,
              worst_error, worst_share, worst_asymmetry);
  RecordProperty("worst_outer_ring_error_mm", std::to_string(worst_error));
}

}  // namespace
}  // namespace tessera::testing
