// Contour tracing of labelled regions and the restore around saturated ones.

#include "contour_tracer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cleanup_planes.h"

namespace tessera::cleanup_test {
namespace {

// Turns the traced points into pairs, in tracing order, so that a whole contour can be compared
// with one EXPECT_EQ.
std::vector<std::pair<float, float>> points_of(const contour_tracer& tracer) {
  std::vector<std::pair<float, float>> points;
  for (const auto& p : tracer.points) points.emplace_back(p.x, p.y);
  return points;
}

// Clockwise is meant as seen on the image, with y growing downwards: the block goes right, down,
// then left. The start is not repeated at the end, but a pixel passed twice is listed twice, like
// (2, 1) on the way back along the line.
TEST(trace_contour, follows_small_shapes_clockwise) {
  using points = std::vector<std::pair<float, float>>;
  struct shape_case {
    std::string name;
    depth_image labels;  // 5 x 4, label 4 marks the region
    std::int32_t x, y;
    points expected;
  };
  const shape_case cases[] = {
      {"one pixel",
       plane_of<std::uint16_t>(5, 4, {0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       1,
       1,
       {{1, 1}}},
      {"a 2 x 2 block",
       plane_of<std::uint16_t>(5, 4, {0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}),
       1,
       1,
       {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
      {"a line goes out and back",
       plane_of<std::uint16_t>(5, 4, {0, 0, 0, 0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       1,
       1,
       {{1, 1}, {2, 1}, {3, 1}, {2, 1}}},
      {"a diagonal at the image corner",
       plane_of<std::uint16_t>(5, 4, {4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}),
       0,
       0,
       {{0, 0}, {1, 1}, {2, 2}, {1, 1}}},
      {"a ring keeps to its outside",
       plane_of<std::uint16_t>(5, 4, {4, 4, 4, 0, 0, 4, 0, 4, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0}),
       0,
       0,
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}},
  };
  for (const auto& c : cases) {
    contour_tracer tracer(5, 4);
    tracer.begin_region();
    trace_contour(tracer, read_only(c.labels), 4, c.x, c.y);
    EXPECT_EQ(points_of(tracer), c.expected) << c.name;
    // Each contour pixel must also carry the current region's mark, at y * 5 + x; (2, 2) is looked
    // up at 12.
    for (const auto& [x, y] : c.expected)
      EXPECT_EQ(tracer.marks[static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(x)], tracer.mark) << c.name;
  }
}

// Checks properties that hold for any shape instead of fixed point lists: the contour begins at
// its start pixel, stays on the label and moves by at most one pixel per axis.
TEST(trace_contour, every_start_of_random_regions_comes_back_along_neighbours) {
  std::mt19937 random(11);
  std::bernoulli_distribution set(0.55);
  for (int round = 0; round < 40; ++round) {
    // Widths run from 3 to 11 and heights from 2 to 8. As 9 and 7 share no factor, the 40 rounds
    // have 40 different sizes.
    const std::uint64_t width = 3 + round % 9, height = 2 + round % 7;
    depth_image labels(width, height, 0);
    for (std::uint64_t k = 0; k < labels.count(); ++k) labels[k] = set(random) ? 4 : 0;
    contour_tracer tracer(width, height);
    for (std::uint64_t y = 0; y < height; ++y) {
      for (std::uint64_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        // Starts at the left end of each run in a row, at the image edge or right of an unlabelled
        // pixel. This includes pixels just right of a hole, so a region may be traced from several
        // starts.
        if (labels[i] != 4 || (x > 0 && labels[i - 1] == 4)) continue;
        tracer.begin_region();
        trace_contour(tracer, read_only(labels), 4, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        ASSERT_FALSE(tracer.points.empty());
        EXPECT_EQ(tracer.points.front().x, static_cast<float>(x));
        EXPECT_EQ(tracer.points.front().y, static_cast<float>(y));
        // The modulo pairs the last point with the first, so the closing step is checked too. A
        // contour of one point is compared with itself.
        for (std::size_t k = 0; k < tracer.points.size(); ++k) {
          const auto& p = tracer.points[k];
          const auto& next = tracer.points[(k + 1) % tracer.points.size()];
          EXPECT_EQ(labels[static_cast<std::size_t>(p.y) * width + static_cast<std::size_t>(p.x)], 4u);
          EXPECT_LE(std::abs(p.x - next.x), 1.0f);
          EXPECT_LE(std::abs(p.y - next.y), 1.0f);
        }
      }
    }
  }
}

TEST(add_isolated_contour_pixel, appends_and_marks_one_point) {
  contour_tracer tracer(4, 3);
  tracer.begin_region();
  EXPECT_EQ(add_isolated_contour_pixel(tracer, 3, 2), tracer.mark);
  ASSERT_EQ(tracer.points.size(), 1u);
  EXPECT_EQ(tracer.points[0].x, 3.0f);
  EXPECT_EQ(tracer.points[0].y, 2.0f);
  // Pixel (3, 2) in a plane 4 wide is 2 * 4 + 3 = 11, the last of its 12 marks.
  EXPECT_EQ(tracer.marks[11], tracer.mark);
}

TEST(contour_tracer, clears_its_marks_when_the_generation_wraps) {
  contour_tracer tracer(3, 3);
  // Puts the generation at its last value before the wrap, and the next line leaves that value in
  // the middle pixel.
  tracer.mark = 65534;
  add_isolated_contour_pixel(tracer, 1, 1);
  tracer.begin_region();
  EXPECT_EQ(tracer.mark, 1u);
  // Marks are compared with the current generation, so old ones left in place could match once the
  // numbers are used again. The count restarts at 1, which keeps 0 for unmarked pixels.
  for (std::uint64_t k = 0; k < 9; ++k) EXPECT_EQ(tracer.marks[k], 0u);
}

// The distance counts per axis. The patch ends at column and row 7, so (10, 10), three away on
// both, is restored, while (11, 6), four columns away, keeps its code.
TEST(restore_saturated_contours, gives_back_the_depth_within_three_pixels_of_saturated_regions) {
  // A wall at 1000 mm with a saturated 3 x 3 patch at columns and rows 5..7
  // and a small unsaturated patch at 2000 mm in the corner.
  constexpr std::uint16_t code = 32040;
  depth_image work(13, 13, 1000);
  for (std::uint64_t y = 5; y <= 7; ++y)
    for (std::uint64_t x = 5; x <= 7; ++x) work[y * 13 + x] = 32002;
  // This pixel is coded in depth as well and must stay so, which shows that a region without
  // saturation gives nothing back.
  work[12 * 13 + 12] = 2000;
  labeling_state state(13, 13);
  labelize(state, read_only(work), 1.0f, 50);
  // Labelling and this copy come before any code is written, so the codes do not affect the
  // regions. They then go into depth alone, and work keeps the 1000 that is to be restored.
  depth_image depth = work;
  const std::pair<std::uint64_t, std::uint64_t> near[] = {{2, 6}, {10, 10}, {6, 2}, {4, 4}};
  const std::pair<std::uint64_t, std::uint64_t> far[] = {{1, 6}, {11, 6}, {6, 11}, {0, 0}, {12, 12}};
  for (const auto& [x, y] : near) depth[y * 13 + x] = code;
  for (const auto& [x, y] : far) depth[y * 13 + x] = code;
  work[4 * 13 + 4] = code;  // coded before the step too: stays coded
  contour_tracer tracer(13, 13);
  restore_saturated_contours(tracer, state, depth.view(), read_only(work), code);
  EXPECT_EQ(depth[6 * 13 + 2], 1000u);
  EXPECT_EQ(depth[10 * 13 + 10], 1000u);
  EXPECT_EQ(depth[2 * 13 + 6], 1000u);
  EXPECT_EQ(depth[4 * 13 + 4], code);
  for (const auto& [x, y] : far) EXPECT_EQ(depth[y * 13 + x], code) << x << "," << y;
}

}  // namespace
}  // namespace tessera::cleanup_test
