// Which saturated regions are filled, the box test and line filling.

#include "saturation_filling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup_planes.h"

namespace tessera::cleanup_test {
namespace {

// Marks a pixel to be filled. collect_saturation_fill_components writes this value into the plane,
// and line_fill replaces it with an interpolated depth or with leftover.
constexpr std::uint16_t t = depth_code::fill_target;
constexpr std::uint16_t leftover = 32002;

// A run of targets is interpolated between its two neighbours: for 1000, t, t, 1600 the step is
// 600 / 3 = 200, giving 1200 and 1400. The limits 0 and 5000 are exclusive, so a neighbour equal
// to either is no bound and the run becomes leftover. One value may bound two runs, as 300 does in
// the last case.
TEST(line_fill, fills_runs_between_in_range_values) {
  struct line_case {
    std::string name;
    std::vector<std::uint16_t> line;
    std::vector<std::uint16_t> expected;
  };
  const line_case cases[] = {
      {"linear by distance", {1000, t, t, 1600}, {1000, 1200, 1400, 1600}},
      {"falling", {1600, t, t, 1000}, {1600, 1400, 1200, 1000}},
      {"a half rounds up away from a", {1, t, 2}, {1, 2, 2}},
      {"a half rounds down away from a", {2, t, 1}, {2, 1, 1}},
      {"thirds", {10, t, t, 11}, {10, 10, 11, 11}},
      {"a run at the line start", {t, t, 1000}, {leftover, leftover, 1000}},
      {"a run at the line end", {1000, t}, {1000, leftover}},
      {"a bound at the high limit", {1000, t, 5000}, {1000, leftover, 5000}},
      {"a bound at the low limit", {0, t, 1000}, {0, leftover, 1000}},
      {"a coded bound", {1000, t, 32001}, {1000, leftover, 32001}},
      {"two runs", {100, t, 300, t, t, t, 700}, {100, 200, 300, 400, 500, 600, 700}},
  };
  for (const auto& c : cases) {
    const std::uint64_t n = c.line.size();
    // As a row, each column is a single pixel without bounds. Columns are filled first, so that
    // pass must leave such targets in place for the row pass.
    for (bool as_column : {false, true}) {
      depth_image plane(as_column ? 1 : n, as_column ? n : 1, 0);
      std::copy(c.line.begin(), c.line.end(), plane.data());
      line_fill_state state(plane.width(), plane.height());
      line_fill(state, plane.view(), 0, 5000, leftover);
      EXPECT_EQ(std::vector<std::uint16_t>(plane.data(), plane.data() + n), c.expected)
          << c.name << (as_column ? " along a column" : " along a row");
    }
  }
}

TEST(line_fill, fills_columns_before_rows_and_leaves_corner_runs) {
  depth_image plane = plane_of<std::uint16_t>(3, 3,
                                              {1000, 1000, 1000,  //
                                               2000, t, 4000,     //
                                               1000, 3000, 1000});
  line_fill_state state(3, 3);
  line_fill(state, plane.view(), 0, 5000, leftover);
  EXPECT_EQ(plane[4], 2000u);  // 1000 .. 3000 down the column, not 2000 .. 4000 along the row
  // The corner has no neighbour before it in either direction, so neither pass finds two bounds.
  // The state made for 3x3 also serves this smaller plane.
  depth_image corner = plane_of<std::uint16_t>(2, 2, {t, 1000, 1000, 1000});
  line_fill(state, corner.view(), 0, 5000, leftover);
  EXPECT_EQ(corner[0], leftover);
}

// The 7 sits at (2, 2). Widening the box at (0, 0) by 1 reaches index 1 and misses it; by 2 it
// reaches index 2. From (2, 2) a margin of 5 would span -3 to 7, so both ends need clipping.
TEST(box_has_value, looks_in_the_widened_box_clipped_to_the_plane) {
  const depth_image plane = plane_of<std::uint16_t>(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 7});
  EXPECT_FALSE(box_has_value(read_only(plane), {0, 0, 0, 0}, 1, 7));
  EXPECT_TRUE(box_has_value(read_only(plane), {0, 0, 0, 0}, 2, 7));
  EXPECT_TRUE(box_has_value(read_only(plane), {1, 1, 1, 1}, 1, 7));
  EXPECT_TRUE(box_has_value(read_only(plane), {2, 2, 2, 2}, 5, 7));
  EXPECT_FALSE(box_has_value(read_only(plane), {0, 1, 0, 1}, 0, 7));
}

// A wall at 3000 mm with an L-shaped saturated region (box 3..6 x 3..6), a
// small region at 500 mm in its notch and one at 800 mm touching that one
// diagonally outside the box.
depth_image saturated_scene() {
  depth_image depth(10, 10, 3000);
  for (std::uint64_t y = 3; y <= 6; ++y)
    for (std::uint64_t x = 3; x <= 6; ++x) depth[y * 10 + x] = (x >= 5 && y >= 5) ? 500 : 32002;
  for (std::uint64_t y = 7; y <= 8; ++y)
    for (std::uint64_t x = 7; x <= 8; ++x) depth[y * 10 + x] = 800;
  return depth;
}

TEST(collect_saturation_fill_components, collects_small_saturated_regions_and_marks_touching_small_ones) {
  depth_image depth = saturated_scene();
  labeling_state state(10, 10);
  labelize(state, read_only(depth), 1.0f, 50);
  const auto collected = collect_saturation_fill_components(state, {1, 1000}, {10, 10, 10}, depth.view());
  // Just the L is returned, with its own 12 pixels, yet all 16 pixels of its box become targets.
  // The region in the notch is marked in the plane without being listed, which is why two
  // components end up flagged as saturated.
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0]->pixels.size(), 12u);
  for (std::uint64_t y = 3; y <= 6; ++y)
    for (std::uint64_t x = 3; x <= 6; ++x) EXPECT_EQ(depth[y * 10 + x], t) << x << "," << y;
  EXPECT_EQ(depth[7 * 10 + 7], 800u);  // no corner inside the region's box
  EXPECT_EQ(depth[0], 3000u);
  std::size_t saturated = 0;
  for (const auto& component : state.components()) saturated += component.saturated;
  EXPECT_EQ(saturated, 2u);
}

TEST(collect_saturation_fill_components, leaves_large_regions_and_disabled_filling_alone) {
  struct collect_case {
    std::string name;
    saturation_fill_settings settings;
  };
  // The L has exactly 12 pixels, so the limit is exclusive: a region must be smaller than it to be
  // collected. The second case keeps the limit of 1000 that works above and changes the first
  // field to 0.
  const collect_case cases[] = {{"at max_pixel_count", {1, 12}}, {"disabled", {0, 1000}}};
  for (const auto& c : cases) {
    depth_image depth = saturated_scene();
    const depth_image before = depth;
    labeling_state state(10, 10);
    labelize(state, read_only(depth), 1.0f, 50);
    EXPECT_TRUE(collect_saturation_fill_components(state, c.settings, {10, 10, 10}, depth.view()).empty()) << c.name;
    EXPECT_EQ(std::vector<std::uint16_t>(depth.data(), depth.data() + 100),
              std::vector<std::uint16_t>(before.data(), before.data() + 100))
        << c.name;
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
