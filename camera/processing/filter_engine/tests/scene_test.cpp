#include <gtest/gtest.h>

#include <cmath>

#include "chain_fixture.h"
#include "scene_figures.h"
#include "scene_planes.h"

namespace tessera::engine_test {
namespace {

// Filters one scene frame with a preset (the mode's range set as the
// processors set it) and returns the depth plane; the frames before it
// warm the temporal filters up.
std::vector<std::uint16_t> filtered_depth(const std::vector<scene_frame>& frames, const filter_preset_t& preset) {
  ts_filter engine(frames.front().camera, 32001);
  engine.current_preset() = preset;
  engine.set_unambiguous_range(scene_range_mm);
  chain_run out;
  for (const auto& frame : frames) out = run_chain(engine, {frame.i, frame.q});
  EXPECT_EQ(out.status, 0);
  return out.depth;
}

const filter_preset_t& mode1() {
  static const filter_preset_t preset = load_builtin_filter_presets()[0];
  return preset;
}

// Without noise the conversion alone gives the radial depth: the raw
// conversion rounds I and Q to integers (under 0.5 of amplitudes near
// 1600, a phase error of 0.3 mrad, 0.1 mm) and the depth is rounded to
// 1 mm, so 2 mm holds with room.
TEST(chain_scene, noise_free_conversion_gives_the_radial_depth) {
  scene_request request;
  request.box_mm = 700.0;
  request.wall_mm = 1200.0;
  const auto frames = render_scenes(request, 1);
  const auto depth = filtered_depth(frames, conversion_only_preset());
  const scene_frame& scene = frames.front();
  std::size_t checked = 0;
  for (std::size_t k = 0; k < scene.count(); ++k) {
    if (scene.radial_mm[k] == 0.0) continue;
    ++checked;
    ASSERT_NEAR(depth[k], scene.radial_mm[k], 2.0) << k;
  }
  EXPECT_EQ(checked, scene.count());
}

// A noisy wall at 1 m, tap noise 8 counts (seed 20): the unfiltered depth
// spreads by 5 to 10 mm (5.5 mm). mode1 keeps the mean (the filters average
// symmetric noise: 2 mm), halves the spread at least (its anisotropic
// diffusion averages several pixels) and keeps the wall valid (a flat wall
// gives its clean-up steps nothing to remove: 99 % away from the 8-pixel
// border, where the kernels run out of neighbours).
TEST(chain_scene, a_noisy_wall_comes_out_closer_to_the_truth) {
  scene_request request;
  request.wall_mm = 1000.0;
  request.read_noise = 8.0;
  request.seed = 20;
  const auto frames = render_scenes(request, 3);
  const auto unfiltered = filtered_depth({frames.back()}, conversion_only_preset());
  const auto filtered = filtered_depth(frames, mode1());
  const scene_frame& scene = frames.back();
  const wall_figures before = measure_wall(scene, unfiltered, 8);
  const wall_figures after = measure_wall(scene, filtered, 8);
  EXPECT_GE(before.spread_mm, 5.0);
  EXPECT_LE(before.spread_mm, 10.0);
  EXPECT_NEAR(after.mean_error_mm, 0.0, 2.0);
  EXPECT_LE(after.spread_mm, before.spread_mm / 2.0) << "unfiltered " << before.spread_mm;
  EXPECT_GE(after.valid_share, 0.99);
}

// A box at 700 mm in front of a wall at 1200 mm, edges mixed by 4 x 4
// supersampling, light noise (4 counts, seed 1): mode1 leaves no valid
// pixel between the two surfaces and the surfaces 2 pixels or more from the
// outline keep their depth.
// Flying tolerance 50 mm: mode1's kill flying keeps a pixel within its
// 50 mm step of a neighbour, so only a pixel farther than that from both
// surfaces is one it should have removed.
// Surface tolerance 25 mm: 2 pixels from the outline the 3 x 3 windows of
// hole filling still reach outline pixels that kill flying kept (up to
// 50 mm off); half that step bounds what they can pass on.
TEST(chain_scene, box_edges_leave_no_flying_pixels) {
  scene_request request;
  request.wall_mm = 1200.0;
  request.box_mm = 700.0;
  request.supersampling = 4;
  request.read_noise = 4.0;
  const auto frames = render_scenes(request, 2);
  const auto depth = filtered_depth(frames, mode1());
  EXPECT_EQ(measure_edges(frames.back(), depth, 50.0, 2).flying_pixels, 0u);
  const edge_figures figures = measure_edges(frames.back(), depth, 25.0, 2);
  EXPECT_EQ(figures.surface_pixels_off, 0u) << "of " << figures.surface_pixels;
  EXPECT_GT(figures.surface_pixels, 100000u);
}

// A highly reflective patch of fewer than 1000 pixels on a wall at 1 m
// saturates; mode1's saturation filling gives it the wall's depth within
// 25 mm (line filling interpolates between the wall values around it,
// which the light noise moves by a few millimetres).
TEST(chain_scene, a_saturated_patch_is_filled_with_the_wall_depth) {
  scene_request request;
  request.wall_mm = 1000.0;
  request.saturated_patch = true;
  request.read_noise = 4.0;
  const auto frames = render_scenes(request, 2);
  const scene_frame& scene = frames.back();
  const patch_figures figures = measure_patch(scene, filtered_depth(frames, mode1()), 25.0);
  EXPECT_GT(figures.pixels, 100u);
  EXPECT_LT(figures.pixels, 1000u);
  EXPECT_EQ(figures.saturated_inputs, figures.pixels);
  EXPECT_EQ(figures.filled_within_tolerance, figures.pixels);
}

}  // namespace
}  // namespace tessera::engine_test
