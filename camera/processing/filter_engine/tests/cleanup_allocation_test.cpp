// A steady scene through every clean-up, labelling and filling step
// allocates nothing after its first frame: the lists keep their storage.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "allocation_counter.h"
#include "camera_geometry/ray_table.h"
#include "cleanup_planes.h"
#include "contour_tracer.h"
#include "depth_cleanup.h"
#include "labelling.h"
#include "saturation_filling.h"

namespace tessera::cleanup_test {
namespace {

using ts::camera_geometry::point3;

// Both forms share one set of states and planes. The sse round therefore starts with storage the
// portable round has already grown, and its own first frame covers whatever only that form still
// has to allocate.
TEST(cleanup_steps, a_steady_scene_allocates_nothing_after_its_first_frame) {
  constexpr std::uint64_t width = 64, height = 48;
  ts::camera_geometry::camera_parameters lens;
  lens.width = width;
  lens.height = height;
  lens.fx = lens.fy = 60.0f;
  lens.cx = 31.5f;
  lens.cy = 23.5f;
  const std::vector<point3> rays = ts::camera_geometry::build_ray_table(lens);
  std::vector<point3> cloud(rays.size());
  // Noise, codes, small regions and saturated patches; none is small
  // enough to be collected (a collected patch's result vector is the one
  // allocation a frame may make).
  depth_image scene = random_depth(width, height, 9);
  for (std::uint64_t y = 10; y < 20; ++y)
    for (std::uint64_t x = 10; x < 20; ++x) scene[y * width + x] = 32002;
  const aligned_image<float> confidence(width, height, 100.0f);
  const depth_image confidence16(width, height, 0);
  bilateral_state bilateral = make_bilateral_state(width, height, {true, 5, 3.0f, 50.0f});
  labeling_state labels(width, height);
  contour_tracer tracer(width, height);
  line_fill_state fill(width, height);
  depth_image depth(width, height, 0), work(width, height, 0);
  // Runs the steps once on states and planes made outside it. The scene is only read, so each call
  // repeats the same work and the lists need no more room than in the first.
  const auto frame = [&](bool use_sse) {
    bilateral_filter(bilateral, read_only(scene), depth.view(), use_sse);
    std::copy_n(scene.data(), scene.count(), work.data());
    kill_flying(read_only(work), read_only(confidence), depth.view(), {1000, 30, 50, 0.0f}, 32030, use_sse);
    labelize(labels, read_only(depth), 0.05926f, 50);
    // Keeps the depth from before the normal-based step. The contour restore below reads it to
    // give back pixels which that step has coded.
    std::copy_n(depth.data(), depth.count(), work.data());
    normal_based_kill_flying(depth.view(), rays.data(), cloud.data(), {0.1f, 2500}, 32040);
    restore_saturated_contours(tracer, labels, depth.view(), read_only(work), 32040);
    // A collected patch would return a filled vector and so allocate inside the counted frames,
    // which is why an empty result is part of the test.
    EXPECT_TRUE(collect_saturation_fill_components(labels, {1, 1}, {10, 10, 10}, depth.view()).empty());
    remove_background_noise(labels, depth.view(), {10, 10, 10}, 32050);
    line_fill(fill, depth.view(), 0, 5000, 32002);
    std::copy_n(depth.data(), depth.count(), work.data());
    pixel_density(read_only(work), depth.view(), 5, 32020);
    fill_confidence_holes(read_only(depth), read_only(confidence16), work.view(), 7, 32001, use_sse);
    // The confidence filling has just written its result into work, so depth has to be copied
    // again before it can serve as input.
    std::copy_n(depth.data(), depth.count(), work.data());
    fill_depth_holes(read_only(work), depth.view(), 7, 32001, use_sse);
    std::copy_n(depth.data(), depth.count(), work.data());
    median_3x3(read_only(work), depth.view(), use_sse);
  };
  for (bool use_sse : {false, true}) {
    frame(use_sse);
    // Taken after the warm-up frame, so the next two frames must leave the counter exactly here.
    const auto before = engine_test::count_allocations();
    frame(use_sse);
    frame(use_sse);
    EXPECT_EQ(engine_test::count_allocations(), before) << (use_sse ? "sse" : "portable");
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
