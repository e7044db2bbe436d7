/*
 * Reduces a filtered depth plane to a few figures by comparing it, pixel by pixel, with the known
 * geometry of the rendered scene. Each measure walks the plane once, picks its pixels by the
 * scene's masks and treats invalid depths in its own way: they lower the wall's valid share, are
 * passed over at edges and count as unfilled in the patch. The planes must have the scene's size,
 * as one index serves them all.
 */
#include "scene_figures.h"

#include <cmath>
#include <cstdlib>

namespace tessera::engine_test {

namespace {

// Codes from 32001 up mean no depth: 32000 is still valid, 32001 is not.
bool valid(std::uint16_t depth) { return depth < 32001; }

// Pixels no farther than `margin` (in the 8-neighbour sense) from an outline
// pixel.
std::vector<std::uint8_t> near_outline(const scene_frame& scene, std::int64_t margin) {
  // Signed sizes let x + dx go below zero and be rejected by the bounds test instead of wrapping
  // round.
  const auto w = static_cast<std::int64_t>(scene.width), h = static_cast<std::int64_t>(scene.height);
  std::vector<std::uint8_t> near(scene.count(), 0);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (!scene.box_outline[static_cast<std::size_t>(y * w + x)]) continue;
      for (std::int64_t dy = -margin; dy <= margin; ++dy) {
        for (std::int64_t dx = -margin; dx <= margin; ++dx) {
          const std::int64_t nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h) near[static_cast<std::size_t>(ny * w + nx)] = 1;
        }
      }
    }
  }
  return near;
}

}  // namespace

wall_figures measure_wall(const scene_frame& scene, const std::vector<std::uint16_t>& depth, std::int64_t border) {
  const auto w = static_cast<std::int64_t>(scene.width), h = static_cast<std::int64_t>(scene.height);
  double sum = 0.0, sum_squares = 0.0;
  std::size_t wall = 0, counted = 0;
  for (std::int64_t y = border; y < h - border; ++y) {
    for (std::int64_t x = border; x < w - border; ++x) {
      const auto k = static_cast<std::size_t>(y * w + x);
      if (!scene.wall[k]) continue;
      ++wall;
      if (!valid(depth[k])) continue;
      const double error = depth[k] - scene.radial_mm[k];
      sum += error;
      sum_squares += error * error;
      ++counted;
    }
  }
  wall_figures figures;
  // Covers a scene without wall pixels too: counted never exceeds wall, so neither division below
  // can be by zero.
  if (counted == 0) return figures;
  figures.mean_error_mm = sum / static_cast<double>(counted);
  // Standard deviation from the running sums: errors 3 and 5 give a mean of 4 and 34 / 2 - 16 = 1,
  // so a spread of 1 mm. The max keeps a tiny negative rounding result from turning into NaN.
  figures.spread_mm = std::sqrt(
      std::max(0.0, sum_squares / static_cast<double>(counted) - figures.mean_error_mm * figures.mean_error_mm));
  figures.valid_share = static_cast<double>(counted) / static_cast<double>(wall);
  return figures;
}

edge_figures measure_edges(const scene_frame& scene, const std::vector<std::uint16_t>& depth, double tolerance_mm,
                           std::int64_t margin) {
  // One less than the margin, because pixels at exactly that distance already count as surface:
  // margin 2 leaves out the outline and its direct neighbours.
  const std::vector<std::uint8_t> near = near_outline(scene, margin - 1);
  const double box_mm = scene.box_face_mm;
  const double wall_mm = scene.wall_mm;
  edge_figures figures;
  for (std::size_t k = 0; k < scene.count(); ++k) {
    if (!valid(depth[k]) || scene.radial_mm[k] == 0.0) continue;
    // Both surfaces are parallel to the image: a pixel's ray meets them at
    // depths in the ratio of their distances.
    const double per_mm = scene.radial_mm[k] / (scene.box[k] ? box_mm : wall_mm);
    const double d = depth[k];
    const bool on_box = std::fabs(d - box_mm * per_mm) <= tolerance_mm;
    const bool on_wall = std::fabs(d - wall_mm * per_mm) <= tolerance_mm;
    // Counted before the outline and patch are skipped, since flying pixels are expected right at
    // the outline. A depth on the wrong surface is not flying, but away from the outline it counts
    // as off.
    if (!on_box && !on_wall) ++figures.flying_pixels;
    if (near[k] || scene.patch[k]) continue;
    ++figures.surface_pixels;
    if (std::fabs(d - scene.radial_mm[k]) > tolerance_mm) ++figures.surface_pixels_off;
  }
  return figures;
}

patch_figures measure_patch(const scene_frame& scene, const std::vector<std::uint16_t>& depth, double tolerance_mm) {
  patch_figures figures;
  const double per_wall = 1.0;
  for (std::size_t k = 0; k < scene.count(); ++k) {
    if (!scene.patch[k]) continue;
    ++figures.pixels;
    if (scene.i[k] == 32767.0f) ++figures.saturated_inputs;
    // The wall behind the patch is 1 mm farther than its face.
    const double wall_depth = scene.radial_mm[k] * (scene.wall_mm / (scene.wall_mm - per_wall));
    if (valid(depth[k]) && std::fabs(depth[k] - wall_depth) <= tolerance_mm) ++figures.filled_within_tolerance;
  }
  return figures;
}

}  // namespace tessera::engine_test
