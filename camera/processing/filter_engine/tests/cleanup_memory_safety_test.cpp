// Every clean-up, labelling and filling step on planes that touch a
// PROT_NONE page on either side, at the smallest sizes and on both forms:
// a read or write outside a plane ends the test with a fault.

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "camera_geometry/ray_table.h"
#include "cleanup_planes.h"
#include "contour_tracer.h"
#include "depth_cleanup.h"
#include "labelling.h"
#include "saturation_filling.h"

namespace tessera::cleanup_test {
namespace {

using ts::camera_geometry::point3;
using side = filter_test::guarded_plane::guard;

// Every third pixel takes a special value, the others a seeded one from 0 to 300. The six specials
// repeat after 18 pixels: k = 0 gives NaN, k = 3 infinity, k = 15 zero, and k = 18 NaN again. A 1
// x 1 plane therefore holds just a NaN.
std::vector<float> hostile_confidence(std::uint64_t count, std::uint32_t seed) {
  const float specials[] = {
      NAN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 32767.0f, -1.0f, 0.0f};
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 300.0f);
  std::vector<float> plane(count);
  for (std::uint64_t k = 0; k < count; ++k) plane[k] = k % 3 == 0 ? specials[(k / 3) % 6] : value(random);
  return plane;
}

// Gives each plane its own guarded storage on the same side. depth, work and out start with equal
// values, while cloud is not filled here.
struct guarded_frame {
  guarded_frame(std::uint64_t w, std::uint64_t h, side s, std::uint32_t seed)
      : width(w),
        height(h),
        depth(w, h, s),
        work(w, h, s),
        out(w, h, s),
        confidence(w, h, s),
        rays(w, h, s),
        cloud(w, h, s) {
    const depth_image values = random_depth(w, h, seed);
    depth.fill_from(values.data());
    work.fill_from(values.data());
    out.fill_from(values.data());
    confidence.fill_from(hostile_confidence(w * h, seed).data());
    ts::camera_geometry::camera_parameters lens;
    lens.width = static_cast<std::int32_t>(w);
    lens.height = static_cast<std::int32_t>(h);
    lens.fx = lens.fy = 2.0f;
    lens.cx = static_cast<float>(w) / 2.0f;
    lens.cy = static_cast<float>(h) / 2.0f;
    // The table is a temporary that lives until the end of this statement, long enough for the
    // copy. It must hold at least w x h rays, because fill_from reads that many without a check.
    rays.fill_from(ts::camera_geometry::build_ray_table(lens).data());
  }
  std::uint64_t width, height;
  guarded<std::uint16_t> depth, work, out;
  guarded<float> confidence;
  guarded<point3> rays, cloud;
};

TEST(cleanup_guard_pages, every_step_stays_inside_its_planes) {
  // An SSE register holds eight 16-bit pixels: rows of 8 and 16 fill whole registers, 9 leaves one
  // pixel over, and 1 to 3 do not fill one.
  const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{1, 1}, {2, 2}, {3, 3}, {9, 3}, {3, 9}, {8, 3}, {16, 3}};
  for (const auto& [w, h] : sizes) {
    for (side s : {side::before, side::after}) {
      for (bool use_sse : {false, true}) {
        // Built anew each round because later steps write into depth. The seed depends on the size
        // alone (9 x 3 gives 282), so both sides and both forms see the same values.
        guarded_frame f(w, h, s, static_cast<std::uint32_t>(w * 31 + h));
        bilateral_state bilateral = make_bilateral_state(w, h, {true, 7, 2.0f, 40.0f});
        bilateral_filter(bilateral, f.depth.read_only(), f.out.view(), use_sse);
        EXPECT_EQ(kill_flying(f.depth.read_only(), f.confidence.read_only(), f.out.view(), {1000, 30, 50, 5.0f}, 32030,
                              use_sse),
                  0);
        pixel_density(f.depth.read_only(), f.out.view(), 3, 32020);
        fill_depth_holes(f.depth.read_only(), f.out.view(), 7, 32001, use_sse);
        fill_confidence_holes(f.depth.read_only(), f.work.read_only(), f.out.view(), 7, 32001, use_sse);
        median_3x3(f.depth.read_only(), f.out.view(), use_sse);
        guarded<float> float_out(w, h, s);
        median_3x3(f.confidence.read_only(), float_out.view(), use_sse);

        labeling_state labels(w, h);
        labelize(labels, f.depth.read_only(), 1.0f, 50);
        // The steps above read depth and write elsewhere; from here on most of them change depth
        // in place, so they come last.
        normal_based_kill_flying(f.depth.view(), f.rays.view().data, f.cloud.view().data, {0.9f, 32000}, 32040);
        contour_tracer tracer(w, h);
        // work has only been read so far and still holds the values depth had when it was
        // labelled.
        restore_saturated_contours(tracer, labels, f.depth.view(), f.work.read_only(), 32040);
        remove_background_noise(labels, f.depth.view(), {100, 10, 10}, 32050);
        collect_saturation_fill_components(labels, {1, 1000}, {100, 10, 10}, f.depth.view());
        line_fill_state fill(w, h);
        line_fill(fill, f.depth.view(), 0, 5000, 32002);
      }
    }
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
