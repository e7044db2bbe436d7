// The depth clean-up steps: the edge cases of each step as tables, run on
// both forms and on widths that take the grouped paths, and the two forms
// against each other on random planes of many sizes.

#include "depth_cleanup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "camera_geometry/ray_table.h"
#include "cleanup_planes.h"
#include "depth_codes.h"
#include "engine_states.h"

namespace tessera::cleanup_test {
namespace {

using ts::camera_geometry::point3;
using window = std::array<std::uint16_t, 9>;

// Runs each clean-up step on small planes and checks what it writes, what it leaves alone and how
// its two forms, chosen by use_sse, compare. The table tests turn a 3 x 3 window into a three-row
// plane, run the step in several layouts and read back only the centre pixel. Other tests build
// whole planes for cases a single window can't show, such as alignment, smoothing, tilted walls
// and depth edges. The last test sends random planes through both forms and compares the results
// bit by bit.
constexpr std::uint16_t code = 32777;  // any code the step is told to write

// The 3 x 3 window placed with its centre at (x0, 1) of a width x 3 plane;
// the other columns repeat the window's middle column, so that the centre
// sees exactly the window.
template <typename T>
aligned_image<T> embed(const std::array<T, 9>& w, std::uint64_t width, std::uint64_t x0) {
  // The plane is indexed without row padding, so pixel (x, y) is at y * width + x. x0 must lie
  // from 1 to width - 2, or part of the window falls outside the plane.
  aligned_image<T> plane(width, 3, T{});
  for (std::uint64_t y = 0; y < 3; ++y)
    for (std::uint64_t x = 0; x < width; ++x) {
      // Signed arithmetic, because x - x0 would wrap for columns left of the centre. With x0 = 4,
      // column 3 gives dx = -1 and takes window column 0, while column 7 gives dx = 3 and takes
      // the middle column.
      const std::int64_t dx = static_cast<std::int64_t>(x) - static_cast<std::int64_t>(x0);
      plane[y * width + x] = dx >= -1 && dx <= 1 ? w[y * 3 + static_cast<std::size_t>(dx + 1)] : w[y * 3 + 1];
    }
  return plane;
}

// Every layout a 3 x 3 case runs in: the plain window, and centres inside
// the grouped paths (width 8 for kill flying's aligned path, width 12 for
// the groups of hole filling and the median), each on both forms.
struct layout {
  std::uint64_t width, x0;
  bool use_sse;
};
// The first entry must stay the plain portable window, since the pixel density test uses
// layouts[0] alone.
const layout layouts[] = {{3, 1, false}, {3, 1, true}, {8, 4, false}, {8, 4, true}, {12, 5, false}, {12, 5, true}};

std::string describe(const std::string& name, const layout& l) {
  return name + " at width " + std::to_string(l.width) + (l.use_sse ? " sse" : " portable");
}

// A window, the value its centre must end with, and why.
struct window_case {
  std::string name;
  // Row by row from the top: index 4 is the centre, 1 and 7 lie above and below it, 3 and 5 to its
  // left and right.
  window depth;
  std::uint16_t expected;
};

// The centre of the window after `step`(in, out, use_sse) in the layout.
template <typename Step>
std::uint16_t centre_after(const window& w, const layout& l, Step step) {
  // The output starts at zero, a value no window_case expects, so a step that never writes the
  // centre fails its case. The centre lies in row 1, hence the index width + x0.
  const depth_image in = embed(w, l.width, l.x0);
  depth_image out(l.width, 3, 0);
  step(read_only(in), out.view(), l.use_sse);
  return out[l.width + l.x0];
}

struct kill_flying_case {
  std::string name;
  window depth;
  // Laid out like the depth window and embedded at the same place, so both centres coincide.
  std::array<float, 9> confidence;
  kill_flying_settings settings;
  std::uint16_t expected;
};

// A pixel is flagged when it differs from both opposite neighbours of a row or column by more than
// the depth step. Once a confidence step is set, the confidence must also jump on both sides,
// though not necessarily along the same axis.
TEST(kill_flying, edge_cases) {
  const std::array<float, 9> flat{100, 100, 100, 100, 100, 100, 100, 100, 100};
  // The centre is 60 mm from its left and right neighbours and equal to those above and below, so
  // only the horizontal pair can flag it.
  const window row_jump{2060, 2060, 2060, 2000, 2060, 2000, 2060, 2060, 2060};
  const window coded_centre{2060, 2060, 2060, 2000, 32030, 2000, 2060, 2060, 2060};
  const window one_side_jump{2060, 2060, 2060, 2000, 2060, 2060, 2060, 2060, 2060};
  // The markers sit above and below a centre of 1000 whose left and right neighbours match it, so
  // the vertical pair alone decides the result.
  const window saturated_around{1000, 32002, 1000, 1000, 1000, 1000, 1000, 32002, 1000};
  const window saturated_and_invalid{1000, 32002, 1000, 1000, 1000, 1000, 1000, 32001, 1000};
  const window invalid_sides{1000, 1000, 1000, 32001, 1000, 32001, 1000, 1000, 1000};
  // The order is close range, close step, far step, confidence step. With far_step, 2060 lies
  // beyond 1000 and the jump of 60 exceeds 50, so it is flagged; with close_step, 2060 lies within
  // 3000 and 60 stays below 100, so it is kept.
  const kill_flying_settings far_step{1000, 30, 50, 0.0f}, close_step{3000, 100, 50, 0.0f};
  // confidence_step asks for a confidence change of 10. The flat plane has none, while 50 against
  // a centre of 100 is a change of 50 and passes.
  const kill_flying_settings close_range{3000, 30, 50, 0.0f}, confidence_step{1000, 30, 50, 10.0f};
  const kill_flying_case cases[] = {
      {"a jump beyond the far step is flying", row_jump, flat, far_step, code},
      {"the close step applies before the close range", row_jump, flat, close_step, 2060},
      {"a jump on one side only is kept", one_side_jump, flat, far_step, 2060},
      {"saturated above and below does not flag", saturated_around, flat, close_range, 1000},
      {"saturated above and invalid below flags", saturated_and_invalid, flat, close_range, code},
      {"invalid left and right flag a valid pixel", invalid_sides, flat, close_range, code},
      {"a coded pixel is copied", coded_centre, flat, far_step, 32030},
      {"a confidence step is needed once it is set", row_jump, flat, confidence_step, 2060},
      {"a vertical confidence step confirms a horizontal depth jump",
       row_jump,
       {0, 50, 0, 100, 100, 100, 0, 50, 0},
       confidence_step,
       code},
      {"a confidence step on one side only does not",
       row_jump,
       {0, 50, 0, 100, 100, 100, 0, 100, 0},
       confidence_step,
       2060},
  };
  for (const auto& c : cases) {
    for (const layout& l : layouts) {
      const depth_image in = embed(c.depth, l.width, l.x0);
      const aligned_image<float> confidence = embed(c.confidence, l.width, l.x0);
      depth_image out(l.width, 3, 0);
      EXPECT_EQ(kill_flying(read_only(in), read_only(confidence), out.view(), c.settings, code, l.use_sse), 0);
      EXPECT_EQ(out[l.width + l.x0], c.expected) << describe(c.name, l);
      // The first and last rows lack a neighbour above or below, so the step must copy them
      // unchanged across the whole width.
      for (std::uint64_t x = 0; x < l.width; ++x) {
        EXPECT_EQ(out[x], in[x]) << describe(c.name, l);
        EXPECT_EQ(out[2 * l.width + x], in[2 * l.width + x]) << describe(c.name, l);
      }
    }
  }
}

// With two rows no pixel has neighbours both above and below, so the whole plane is border. The
// lone 5000 in the top row would show any filtering.
TEST(kill_flying, two_rows_are_copied_unchanged) {
  // Width 8 takes the aligned path and width 5 the scalar one; both must handle the missing inner
  // row.
  for (std::uint64_t width : {5u, 8u}) {
    for (bool use_sse : {false, true}) {
      depth_image in(width, 2, 1000);
      in[1] = 5000;
      const aligned_image<float> confidence(width, 2, 1.0f);
      depth_image out(width, 2, 0);
      EXPECT_EQ(kill_flying(read_only(in), read_only(confidence), out.view(), {}, code, use_sse), 0);
      EXPECT_EQ(std::memcmp(out.data(), in.data(), in.count() * 2), 0);
    }
  }
}

// At width 8 both the depth input and the output must be aligned, in the portable form as well as
// the SSE one. The step reports a violation by returning 2 and must do so before its first write.
TEST(kill_flying, eight_wide_path_refuses_unaligned_planes_without_writing) {
  // 8 x 3 planes one element past aligned storage.
  depth_image in_storage(8 * 3 + 8, 1, 1000), out_storage(8 * 3 + 8, 1, 7);
  const aligned_image<float> confidence(8, 3, 1.0f);
  // A view holds width, height, element count and data. Starting one 16-bit element into aligned
  // storage moves the data by two bytes, and the extra eight elements of storage keep the shifted
  // view in bounds.
  const image_view<const std::uint16_t> in{8, 3, 24, in_storage.data() + 1};
  const image_view<std::uint16_t> out{8, 3, 24, out_storage.data() + 1};
  const image_view<std::uint16_t> aligned_out{8, 3, 24, out_storage.data()};
  // The three calls cover both planes unaligned, only the output unaligned and only the input
  // unaligned, so neither check can hide behind the other.
  for (bool use_sse : {false, true}) {
    EXPECT_EQ(kill_flying(in, read_only(confidence), out, {}, code, use_sse), 2);
    EXPECT_EQ(kill_flying(image_view<const std::uint16_t>{8, 3, 24, in_storage.data()}, read_only(confidence), out, {},
                          code, use_sse),
              2);
    EXPECT_EQ(kill_flying(in, read_only(confidence), aligned_out, {}, code, use_sse), 2);
    // The whole storage is checked, including the elements outside the views: every one must still
    // hold its initial 7.
    for (std::uint64_t k = 0; k < out_storage.count(); ++k) EXPECT_EQ(out_storage[k], 7u);
  }
  // Other widths take the scalar path, which has no such need.
  const image_view<const std::uint16_t> in7{7, 3, 21, in_storage.data() + 1};
  const image_view<std::uint16_t> out7{7, 3, 21, out_storage.data() + 1};
  EXPECT_EQ(kill_flying(in7, read_only(confidence), out7, {}, code, true), 0);
}

TEST(hole_filling, depth_edge_cases) {
  // Seven valid values are needed. The first window has two invalid entries, leaving seven values
  // with 990 as the smallest; the second has one more and stays a hole. In the last, two saturated
  // neighbours and the invalid centre leave only six.
  const window_case cases[] = {
      {"seven valid values give the smallest", {1200, 1100, 32001, 1000, 32001, 1300, 990, 1500, 1600}, 990},
      {"six valid values leave the hole", {1200, 1100, 32001, 1000, 32001, 32001, 990, 1500, 1600}, 32001},
      {"a saturated pixel is never filled", {1200, 1100, 1150, 1000, 32002, 1300, 990, 1500, 1600}, 32002},
      {"a coded pixel is filled like an invalid one", {1200, 1100, 1150, 1000, 32030, 1300, 990, 1500, 1600}, 990},
      {"a valid pixel stays", {1200, 1100, 1150, 1000, 1400, 1300, 990, 1500, 1600}, 1400},
      {"saturated neighbours do not count as valid", {1200, 32002, 32002, 1000, 32001, 1300, 990, 1500, 1600}, 32001},
  };
  const auto fill = [](auto in, auto out, bool use_sse) { fill_depth_holes(in, out, 7, 32001, use_sse); };
  for (const auto& c : cases) {
    for (const layout& l : layouts) EXPECT_EQ(centre_after(c.depth, l, fill), c.expected) << describe(c.name, l);
  }
}

struct confidence_hole_case {
  std::string name;
  window depth;
  window confidence;
  std::uint16_t expected;
};

// The depth window decides whether a confidence may be filled, and only a confidence of zero is
// replaced.
TEST(hole_filling, confidence_follows_the_depth_window) {
  const window seven_valid{1200, 1100, 32001, 1000, 32001, 1300, 990, 1500, 1600};
  // In the first case 40000 sits where the depth is invalid, so the maximum is taken over all nine
  // confidences, not just those with a valid depth. It also requires an unsigned comparison: as a
  // signed 16-bit number 40000 is -25536 and 9 would win.
  const confidence_hole_case cases[] = {
      {"a zero confidence of a fillable hole takes the largest", seven_valid, {3, 9, 40000, 5, 0, 7, 1, 2, 4}, 40000},
      {"a non-zero confidence stays", seven_valid, {3, 9, 40000, 5, 6, 7, 1, 2, 4}, 6},
      {"six valid depths leave it",
       {1200, 1100, 32001, 1000, 32001, 32001, 990, 1500, 1600},
       {3, 9, 4, 5, 0, 7, 1, 2, 4},
       0},
      {"a saturated depth leaves it",
       {1200, 1100, 1150, 1000, 32002, 1300, 990, 1500, 1600},
       {3, 9, 4, 5, 0, 7, 1, 2, 4},
       0},
  };
  for (const auto& c : cases) {
    for (const layout& l : layouts) {
      const depth_image depth = embed(c.depth, l.width, l.x0);
      const depth_image confidence = embed(c.confidence, l.width, l.x0);
      depth_image out(l.width, 3, 0);
      fill_confidence_holes(read_only(depth), read_only(confidence), out.view(), 7, 32001, l.use_sse);
      EXPECT_EQ(out[l.width + l.x0], c.expected) << describe(c.name, l);
    }
  }
}

TEST(pixel_density, codes_a_pixel_from_the_bad_neighbour_count_on) {
  // The limit is five. Four 32001 neighbours and one 32030 reach it, three and one do not; 32002
  // never counts as bad, yet a 32002 centre can itself be replaced.
  const window_case cases[] = {
      {"five bad neighbours", {32001, 32001, 32001, 32001, 1000, 32030, 1000, 1000, 1000}, code},
      {"four bad neighbours", {32001, 32001, 32001, 1000, 1000, 32030, 1000, 1000, 1000}, 1000},
      {"saturated neighbours are not bad", {32002, 32002, 32002, 32002, 1000, 32002, 1000, 1000, 1000}, 1000},
      {"an invalid pixel stays", {32001, 32001, 32001, 32001, 32001, 32001, 1000, 1000, 1000}, 32001},
      {"a saturated pixel is judged too", {32001, 32001, 32001, 32001, 32002, 32001, 1000, 1000, 1000}, code},
  };
  // pixel_density takes no form argument, so the flag is ignored and a single layout is enough.
  const auto density = [](auto in, auto out, bool) { pixel_density(in, out, 5, code); };
  for (const auto& c : cases) EXPECT_EQ(centre_after(c.depth, layouts[0], density), c.expected) << c.name;
}

TEST(bilateral_filter, keeps_markers_and_lone_pixels) {
  // Kernel size 3 reaches one pixel in each direction, which decides below which pixels can
  // influence each other.
  const bilateral_parameters parameters{true, 3, 10.0f, 50.0f};
  for (bool use_sse : {false, true}) {
    for (std::uint64_t width : {5u, 13u}) {
      // The state is built for one plane size, so each width needs its own.
      bilateral_state state = make_bilateral_state(width, 5, parameters);
      depth_image in(width, 5, 32001);
      // The other two marked pixels are in column 4, two columns away and outside the kernel. The
      // weighted mean therefore has only this pixel in it and returns 1234.
      in[2 * width + 2] = 1234;  // alone among invalid pixels
      in[2 * width + 4] = 32002;
      // Directly below the saturated pixel. At width 5 column 4 is also the last one, so the
      // kernel reaches past the right edge of the plane.
      in[3 * width + 4] = 1500;
      depth_image out(width, 5, 0);
      bilateral_filter(state, read_only(in), out.view(), use_sse);
      EXPECT_EQ(out[2 * width + 2], 1234u);
      EXPECT_EQ(out[2 * width + 4], 32002u);
      EXPECT_EQ(out[0], 32001u);
      EXPECT_EQ(out[3 * width + 4], 1500u);  // its only valid neighbour is saturated
    }
  }
}

// The flat plane checks that the weights are normalised, and the bump that neighbours really take
// part. The same state serves both runs.
TEST(bilateral_filter, smooths_a_bump_and_keeps_a_flat_plane) {
  const bilateral_parameters parameters{true, 3, 10.0f, 50.0f};
  for (bool use_sse : {false, true}) {
    bilateral_state state = make_bilateral_state(16, 9, parameters);
    depth_image in(16, 9, 1000);
    depth_image out(16, 9, 0);
    bilateral_filter(state, read_only(in), out.view(), use_sse);
    // The weighted mean is truncated, so float rounding may take 1 mm off.
    for (std::uint64_t k = 0; k < out.count(); ++k) ASSERT_TRUE(out[k] == 1000u || out[k] == 999u) << out[k];
    in[4 * 16 + 8] = 1040;
    bilateral_filter(state, read_only(in), out.view(), use_sse);
    // The bump of 40 must shrink by more than half without vanishing. For scale, an unweighted 3 x
    // 3 mean would give 1000 + 40 / 9, about 1004.
    EXPECT_GT(out[4 * 16 + 8], 1000u);
    EXPECT_LT(out[4 * 16 + 8], 1020u);
  }
}

TEST(median_3x3, takes_the_median_of_row_medians_with_markers_as_numbers) {
  // The second window tells the median of row medians from a true median. Its row medians are
  // 32001, 32002 and 32003, giving 32002, while the fifth of all nine sorted values is 32001.
  const window_case cases[] = {
      {"plain values", {1, 2, 3, 9, 8, 7, 4, 6, 5}, 5},
      {"markers count as large numbers", {32001, 32001, 5, 32002, 32002, 1, 32003, 2, 32003}, 32002},
      {"values past 32767 count as negative", {40000, 40000, 3, 40000, 40000, 2, 40000, 40000, 1}, 40000},
  };
  for (const auto& c : cases) {
    for (const layout& l : layouts) {
      const auto median = [](auto in, auto out, bool use_sse) { median_3x3(in, out, use_sse); };
      EXPECT_EQ(centre_after(c.depth, l, median), c.expected) << describe(c.name, l);
      // The float form gets the same numbers after reinterpretation as signed 16-bit values, so
      // 40000 becomes -25536. The expected value is converted the same way, and exact comparison
      // works because a median picks one of its inputs.
      std::array<float, 9> floats;
      std::transform(c.depth.begin(), c.depth.end(), floats.begin(),
                     [](std::uint16_t v) { return static_cast<float>(static_cast<std::int16_t>(v)); });
      const aligned_image<float> float_in = embed(floats, l.width, l.x0);
      aligned_image<float> float_out(l.width, 3, 0.0f);
      median_3x3(read_only(float_in), float_out.view(), l.use_sse);
      EXPECT_EQ(float_out[l.width + l.x0], static_cast<float>(static_cast<std::int16_t>(c.expected)))
          << describe(c.name, l);
    }
  }
}

// ---- normal-based kill flying ----------------------------------------------

// A narrow lens, so that every ray meets a tilted plane at about its tilt.
ts::camera_geometry::camera_parameters narrow_lens() {
  // With a focal length of 600 pixels and the centre at 31.5, the outermost columns look only
  // about atan(31.5 / 600) = 3 degrees sideways.
  ts::camera_geometry::camera_parameters lens;
  lens.width = 64;
  lens.height = 48;
  lens.fx = lens.fy = 600.0f;
  lens.cx = 31.5f;
  lens.cy = 23.5f;
  return lens;
}

// Radial depth in millimetres of the plane through (0, 1000, 0) (x, depth,
// y) with the given normal, rounded; 32001 where the ray misses it.
depth_image plane_depth(const std::vector<point3>& rays, std::uint64_t width, std::uint64_t height, point3 normal) {
  depth_image depth(width, height, 32001);
  for (std::uint64_t k = 0; k < depth.count(); ++k) {
    const point3& r = rays[k];
    // A point at distance t along the ray lies on the plane when t * (normal . ray) equals normal
    // . (0, 1000, 0), which is 1000 * normal.depth. Solving for t gives the next line.
    const double along = normal.x * r.x + normal.depth * r.depth + normal.y * r.y;
    const double distance = 1000.0 * normal.depth / along;
    // A ray parallel to the plane or pointing away from it has along <= 0 and keeps 32001. The
    // 30000 limit keeps real distances below the marker values and within 16 bits.
    if (along > 0.0 && distance < 30000.0) depth[k] = static_cast<std::uint16_t>(std::lround(distance));
  }
  return depth;
}

// A steep wall has large depth differences between neighbours without being an edge. At 80 degrees
// the depth changes by about 1000 * tan(80) / 600, or 9 mm, per pixel near the centre, and still
// no pixel may be flagged.
TEST(normal_based_kill_flying, walls_facing_the_camera_and_tilted_up_to_80_degrees_survive) {
  const auto lens = narrow_lens();
  const std::vector<point3> rays = ts::camera_geometry::build_ray_table(lens);
  // The step writes its points here, so the buffer needs one element per pixel.
  std::vector<point3> cloud(rays.size());
  for (double degrees : {0.0, 30.0, 60.0, 80.0, -80.0}) {
    const float c = static_cast<float>(std::cos(degrees * std::numbers::pi / 180.0));
    const float s = static_cast<float>(std::sin(degrees * std::numbers::pi / 180.0));
    // One normal tilts the wall about the horizontal axis, the other about the vertical one, so
    // slopes along columns and along rows are both covered.
    for (const point3 normal : {point3{0.0f, c, s}, point3{s, c, 0.0f}}) {
      depth_image depth = plane_depth(rays, 64, 48, normal);
      // The step works in place, so the input has to be saved for the comparison.
      const depth_image before = depth;
      normal_based_kill_flying(depth.view(), rays.data(), cloud.data(), {0.1f, 32000}, code);
      for (std::uint64_t k = 0; k < depth.count(); ++k)
        ASSERT_EQ(depth[k], before[k]) << "tilt " << degrees << " pixel " << k;
    }
  }
}

TEST(normal_based_kill_flying, flags_the_pixels_between_two_depths_and_only_near_them) {
  const auto lens = narrow_lens();
  const std::vector<point3> rays = ts::camera_geometry::build_ray_table(lens);
  std::vector<point3> cloud(rays.size());
  // Columns 0 to 29 become a box at 700, column 30 a stripe at 950 halfway to the wall, and the
  // remaining columns stay at 1200.
  depth_image depth(64, 48, 1200);
  for (std::uint64_t y = 0; y < 48; ++y) {
    for (std::uint64_t x = 0; x < 30; ++x) depth[y * 64 + x] = 700;
    depth[y * 64 + 30] = 950;  // a flying pixel between the box and the wall
  }
  normal_based_kill_flying(depth.view(), rays.data(), cloud.data(), {0.1f, 2500}, code);
  // The top and bottom rows are left out because they lack a neighbour on one side. Columns 10 and
  // 50 lie 20 pixels from the stripe, so they must keep their depth.
  for (std::uint64_t y = 1; y < 47; ++y) {
    EXPECT_EQ(depth[y * 64 + 30], code) << y;
    EXPECT_EQ(depth[y * 64 + 10], 700u) << y;
    EXPECT_EQ(depth[y * 64 + 50], 1200u) << y;
  }
  // Beyond max_distance nothing is judged.
  depth_image far(64, 48, 3000);
  for (std::uint64_t y = 0; y < 48; ++y) far[y * 64 + 30] = 2700;
  normal_based_kill_flying(far.view(), rays.data(), cloud.data(), {0.1f, 2500}, code);
  for (std::uint64_t y = 0; y < 48; ++y) EXPECT_EQ(far[y * 64 + 30], 2700u);
}

// Too few rows stop the judging but not the conversion to points: the cloud must still be filled.
// A marker is no distance, so it goes unscaled into all three coordinates, while a real depth is
// multiplied by its ray.
TEST(normal_based_kill_flying, fills_the_point_cloud_and_changes_nothing_below_three_rows) {
  auto lens = narrow_lens();
  lens.height = 2;
  const std::vector<point3> rays = ts::camera_geometry::build_ray_table(lens);
  std::vector<point3> cloud(rays.size());
  depth_image depth(64, 2, 1000);
  depth[5] = 32002;
  depth[6] = 300;
  const depth_image before = depth;
  normal_based_kill_flying(depth.view(), rays.data(), cloud.data(), {2.0f, 32000}, code);
  EXPECT_EQ(std::memcmp(depth.data(), before.data(), depth.count() * 2), 0);
  EXPECT_EQ(cloud[5].x, 32002.0f);
  EXPECT_EQ(cloud[5].depth, 32002.0f);
  EXPECT_EQ(cloud[5].y, 32002.0f);
  EXPECT_EQ(cloud[6].depth, 300.0f * rays[6].depth);
  EXPECT_EQ(cloud[6].x, 300.0f * rays[6].x);
}

// ---- the two forms against each other --------------------------------------

aligned_image<float> random_confidence(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  aligned_image<float> plane(width, height, 0.0f);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 400.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  const float specials[] = {NAN, std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 65535.0f};
  for (std::uint64_t k = 0; k < plane.count(); ++k) {
    const int p = pick(random);
    // Draws 0 to 4 out of 100 each select one special value, so about one pixel in twenty is a
    // NaN, an infinity, a signed zero or 65535.
    plane[k] = p < 5 ? specials[p] : value(random);
  }
  return plane;
}

template <typename T>
bool same_plane(const aligned_image<T>& a, const aligned_image<T>& b) {
  // Comparing bytes lets a NaN match an identical NaN and tells -0.0 from 0.0, neither of which ==
  // would do. The count check avoids handing memcmp the data pointers of empty planes.
  return a.count() == b.count() && (a.count() == 0 || std::memcmp(a.data(), b.data(), a.count() * sizeof(T)) == 0);
}

TEST(depth_cleanup_forms, sse_and_portable_give_the_same_bits) {
  // The sizes include planes with no inner pixel, the width of 8 with its aligned path, and widths
  // such as 13, 17 and 31 that are not multiples of eight.
  const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{1, 1},  {2, 2},   {3, 3},   {9, 3},    {3, 9},
                                                           {8, 8},  {16, 5},  {17, 6},  {100, 7},  {64, 48},
                                                           {24, 3}, {320, 4}, {13, 11}, {640, 12}, {31, 33}};
  for (const auto& size : sizes) {
    const std::uint64_t width = size.first, height = size.second;
    for (std::uint32_t seed : {1u, 2u}) {
      const std::string where = std::to_string(width) + "x" + std::to_string(height) + " seed " + std::to_string(seed);
      const depth_image depth = random_depth(width, height, seed);
      // A different seed keeps the confidences from being a copy of the depth plane, which could
      // hide a mix-up of the two inputs.
      const depth_image confidence16 = random_depth(width, height, seed + 100);
      const aligned_image<float> confidence = random_confidence(width, height, seed);
      // Runs a step once per form into fresh zeroed planes. Border pixels are compared too, so
      // both forms must treat them alike.
      const auto run_both = [&](auto step) {
        depth_image portable(width, height, 0), sse(width, height, 0);
        step(portable, false);
        step(sse, true);
        EXPECT_TRUE(same_plane(portable, sse)) << where;
      };
      // Range sigmas whose square underflows or overflows a float too.
      const bilateral_parameters kernels[] = {
          {true, 1, 2.5f, 30.0f},    {true, 3, 2.5f, 30.0f},  {true, 4, 2.5f, 30.0f},   {true, 7, 2.5f, 30.0f},
          {true, 3, 1e-30f, 1e-30f}, {true, 5, 1e30f, 3e19f}, {true, 31, 40.0f, 300.0f}};
      for (const bilateral_parameters& kernel : kernels) {
        // One state serves both runs, so what the portable run leaves in it must not affect the
        // SSE run.
        bilateral_state state = make_bilateral_state(width, height, kernel);
        run_both(
            [&](depth_image& out, bool use_sse) { bilateral_filter(state, read_only(depth), out.view(), use_sse); });
      }
      for (float delta_confidence : {0.0f, 20.0f}) {
        const kill_flying_settings settings{1500, 30, 50, delta_confidence};
        run_both([&](depth_image& out, bool use_sse) {
          EXPECT_EQ(kill_flying(read_only(depth), read_only(confidence), out.view(), settings, code, use_sse), 0);
        });
      }
      // A 3 x 3 window has between 0 and 9 valid values, so -1 and 0 are always met and 10 never
      // is.
      for (std::int32_t needed : {-1, 0, 7, 9, 10}) {
        // Besides the usual 32001, 1500 also reads as an ordinary distance and 40000 is negative
        // as a signed 16-bit number, so both forms must compare the invalid value in the same way.
        for (std::uint16_t invalid_value : {std::uint16_t{32001}, std::uint16_t{1500}, std::uint16_t{40000}}) {
          run_both([&](depth_image& out, bool use_sse) {
            fill_depth_holes(read_only(depth), out.view(), needed, invalid_value, use_sse);
          });
          run_both([&](depth_image& out, bool use_sse) {
            fill_confidence_holes(read_only(depth), read_only(confidence16), out.view(), needed, invalid_value,
                                  use_sse);
          });
        }
      }
      run_both([&](depth_image& out, bool use_sse) { median_3x3(read_only(depth), out.view(), use_sse); });
      // run_both creates 16-bit planes, so the float median is compared by hand. Its input
      // contains NaNs and signed zeros, for which the order of operands in a minimum or maximum
      // can change the result.
      aligned_image<float> portable(width, height, 0.0f), sse(width, height, 0.0f);
      median_3x3(read_only(confidence), portable.view(), false);
      median_3x3(read_only(confidence), sse.view(), true);
      EXPECT_TRUE(same_plane(portable, sse)) << where;
    }
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
