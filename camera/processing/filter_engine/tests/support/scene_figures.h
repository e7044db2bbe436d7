#pragma once

// Figures of a filtered scene frame against its truth, shared by the scene
// tests and the benchmark.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene_planes.h"

namespace tessera::engine_test {

struct wall_figures {
  double mean_error_mm = 0.0;  // over the valid wall pixels
  double spread_mm = 0.0;      // standard deviation of the error
  double valid_share = 0.0;    // valid wall pixels / wall pixels
};

// Over the wall pixels at least `border` pixels from the image edge.
wall_figures measure_wall(const scene_frame& scene, const std::vector<std::uint16_t>& depth, std::int64_t border);

struct edge_figures {
  std::size_t flying_pixels = 0;       // valid, farther than the tolerance from both surfaces
  std::size_t surface_pixels = 0;      // valid box or wall pixels at least `margin` from the outline
  std::size_t surface_pixels_off = 0;  // of those, off their truth by more than the tolerance
};

edge_figures measure_edges(const scene_frame& scene, const std::vector<std::uint16_t>& depth, double tolerance_mm,
                           std::int64_t margin);

struct patch_figures {
  std::size_t pixels = 0;
  std::size_t saturated_inputs = 0;  // patch pixels whose I is the saturated marker
  std::size_t filled_within_tolerance = 0;
};

patch_figures measure_patch(const scene_frame& scene, const std::vector<std::uint16_t>& depth, double tolerance_mm);

}  // namespace tessera::engine_test
