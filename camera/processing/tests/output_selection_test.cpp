/*
 * Checks how camera planes are mirrored, flipped, cropped and binned, using synthetic images whose
 * values spell out their own pixel coordinates. Each test builds a native_planes, passes its data
 * to the code under test and compares the samples that come back with numbers worked out by hand.
 * A wrong row, column or plane then shows up as a readable number, such as 103 in place of 102.
 * Selected planes can point straight into the vectors of native_planes, so that object has to
 * outlive them.
 */
#include "processing/output_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "processing/mirror_flip.h"

namespace tessera {
namespace {

// Native planes whose every value names its pixel: confidence y*100 + x,
// x plane the same, y plane 1000 + that, depth 2000 + that.
struct native_planes {
  // The first three vectors are the native source. The region and binned ones are destinations
  // sized for the region of interest, the vertex ones with room for three planes, which is enough
  // for the binned grids here because they hold no more samples than the region.
  configuration_data_t configuration;
  std::vector<std::uint16_t> confidence;
  std::vector<std::int16_t> vertices16;
  std::vector<float> vertices_float;
  std::vector<std::uint16_t> region_confidence;
  std::vector<std::int16_t> region16, binned16;
  std::vector<float> region_float, binned_float;

  native_planes(std::uint32_t width, std::uint32_t height, roi_t region) {
    configuration.native_width = width;
    configuration.native_height = height;
    configuration.region_of_interest = region;
    const std::size_t n = std::size_t{width} * height;
    const std::size_t r = std::size_t{region.width} * region.height;
    confidence.resize(n);
    vertices16.resize(3 * n);
    vertices_float.resize(3 * n);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t i = std::size_t{y} * width + x;
        // A name fits a signed 16-bit value up to 32767, which row 327 passes at column 68. Names
        // are unique only up to a width of 100: in a wider plane pixels (100, 0) and (0, 1) are
        // both 100.
        const auto name = static_cast<std::int16_t>(y * 100 + x);
        confidence[i] = static_cast<std::uint16_t>(name);
        for (std::size_t p = 0; p < 3; ++p) {
          // The vertex data is planar: plane p starts at p * n. In a 4 x 2 image pixel (3, 1) has
          // i = 7, so its y value 1103 lies at 8 + 7 = 15.
          vertices16[p * n + i] = static_cast<std::int16_t>(name + 1000 * p);
          vertices_float[p * n + i] = static_cast<float>(name + 1000 * p);
        }
      }
    }
    // These fill values are not among the expected samples, so a destination element that was
    // never written fails the comparison instead of passing by luck.
    region_confidence.assign(r, 0xFFFF);
    region16.assign(3 * r, -1);
    binned16.assign(3 * r, -1);
    region_float.assign(3 * r, -1.0f);
    binned_float.assign(3 * r, -1.0f);
  }

  // The pointers follow the member order of output_buffers, and several neighbours share a type,
  // so a swapped pair would still compile. They stay valid only while the vectors are not resized.
  output_buffers buffers() {
    return {confidence.data(), vertices16.data(),   vertices_float.data(), region_confidence.data(),
            region16.data(),   region_float.data(), binned16.data(),       binned_float.data()};
  }
};

// T has to match the element type of the plane, since the cast from its untyped pointer checks
// nothing. The count is in elements, not bytes. The result is a copy, so it keeps its values when
// a later selection writes to the same buffers.
template <typename T>
std::vector<T> values(const processor_plane& plane) {
  const auto* data = static_cast<const T*>(plane.data);
  return std::vector<T>(data, data + plane.count);
}

TEST(mirror_flip, each_mode_against_a_hand_computed_table) {
  native_planes planes(4, 2, {0, 0, 4, 2});
  struct row {
    std::int32_t mode;
    std::vector<std::uint16_t> confidence;
    std::vector<std::int16_t> x;
    std::vector<std::int16_t> y;
  };
  // Mode 1 reverses the columns and negates x, mode 2 reverses the rows and negates y, and mode 3
  // does both. Confidence moves with its pixel but is not negated.
  const std::vector<row> rows{
      {1,
       {3, 2, 1, 0, 103, 102, 101, 100},
       {-3, -2, -1, 0, -103, -102, -101, -100},
       {1003, 1002, 1001, 1000, 1103, 1102, 1101, 1100}},
      {2,
       {100, 101, 102, 103, 0, 1, 2, 3},
       {100, 101, 102, 103, 0, 1, 2, 3},
       {-1100, -1101, -1102, -1103, -1000, -1001, -1002, -1003}},
      {3,
       {103, 102, 101, 100, 3, 2, 1, 0},
       {-103, -102, -101, -100, -3, -2, -1, 0},
       {-1103, -1102, -1101, -1100, -1003, -1002, -1001, -1000}},
  };
  for (const auto& r : rows) {
    std::vector<std::uint16_t> confidence(8);
    std::vector<std::int16_t> v16(24);
    std::vector<float> vf(24);
    // The bounds 3 and 1 are inclusive, giving 4 x 2 = 8 samples. The last value, 16, is where the
    // z plane starts in the output, behind the x and y planes of 8 samples each.
    const mirror_flip_window window{0, 0, 0, 3, 1, 1, 1, 16};
    ASSERT_TRUE(mirror_flip(planes.configuration, planes.confidence.data(), planes.vertices16.data(),
                            planes.vertices_float.data(), confidence.data(), v16.data(), vf.data(), window, 1, 1,
                            r.mode));
    EXPECT_EQ(confidence, r.confidence) << r.mode;
    EXPECT_EQ(std::vector<std::int16_t>(v16.begin(), v16.begin() + 8), r.x) << r.mode;
    EXPECT_EQ(std::vector<std::int16_t>(v16.begin() + 8, v16.begin() + 16), r.y) << r.mode;
    for (std::size_t k = 0; k < 8; ++k) {
      // Depth moves with its pixel and keeps its sign in each of the three modes, so it is always
      // 2000 above the confidence beside it.
      EXPECT_EQ(v16[16 + k], 2000 + r.confidence[k]) << r.mode;
      EXPECT_EQ(vf[k], static_cast<float>(r.x[k])) << r.mode;
    }
  }
}

TEST(mirror_flip, steps_negation_limits_and_refusals) {
  native_planes planes(5, 1, {0, 0, 5, 1});
  // Pixel 0 holds the two values whose negation is special: -32768 has no positive counterpart in
  // 16 bits, and 0.0f turns into negative zero.
  planes.vertices16[0] = -32768;
  planes.vertices_float[0] = 0.0f;
  std::vector<std::uint16_t> confidence(5, 7);
  std::vector<std::int16_t> v16(15, 7);
  std::vector<float> vf(15, 7.0f);
  // Columns 0, 2 (x_last 2 below x1 = 3), mirrored.
  ASSERT_TRUE(mirror_flip(planes.configuration, planes.confidence.data(), planes.vertices16.data(),
                          planes.vertices_float.data(), confidence.data(), v16.data(), vf.data(),
                          {0, 0, 0, 3, 0, 2, 1, 4}, 1, 1, 1));
  // With a column step of 2 the mirrored order is column 2, then column 0, so the special pixel
  // lands at index 1.
  EXPECT_EQ(std::vector<std::uint16_t>(confidence.begin(), confidence.begin() + 2), (std::vector<std::uint16_t>{2, 0}));
  EXPECT_EQ(v16[1], -32768);
  // The sign bit has to be read directly, because -0.0f compares equal to 0.0f.
  EXPECT_TRUE(std::signbit(vf[1]));
  // The z plane only, at the offset the caller names.
  std::fill(v16.begin(), v16.end(), 7);
  ASSERT_TRUE(mirror_flip(planes.configuration, planes.confidence.data(), planes.vertices16.data(),
                          planes.vertices_float.data(), confidence.data(), v16.data(), vf.data(),
                          {2, 0, 0, 1, 0, 1, 1, 0}, 1, 0, 2));
  // Mode 2 leaves depth unnegated, and the 7 that remains at index 2 shows that writing stopped
  // after the two samples.
  EXPECT_EQ((std::vector<std::int16_t>(v16.begin(), v16.begin() + 3)), (std::vector<std::int16_t>{2000, 2001, 7}));

  for (const std::int32_t mode : {0, 4}) {
    const auto before = confidence;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mirror_flip(planes.configuration, planes.confidence.data(), planes.vertices16.data(),
                             planes.vertices_float.data(), confidence.data(), v16.data(), vf.data(),
                             {0, 0, 0, 4, 0, 1, 1, 8}, 1, 1, mode));
    // The message is compared byte for byte, so changing its text in mirror_flip means changing it
    // here too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "flip/mirror erorr\n");
    EXPECT_EQ(confidence, before);
  }
  // An empty grid writes nothing.
  EXPECT_TRUE(mirror_flip(planes.configuration, planes.confidence.data(), planes.vertices16.data(),
                          planes.vertices_float.data(), confidence.data(), v16.data(), vf.data(),
                          {0, 3, 0, 2, 0, 1, 1, 8}, 1, 1, 1));
}

TEST(output_selection, binning_two_by_two_samples_even_columns_and_rows) {
  native_planes planes(640, 480, {0, 0, 640, 480});
  binning_grid grid;
  ASSERT_TRUE(binning_grid_for(planes.configuration, 2, 2, grid));
  EXPECT_EQ(grid.count(), 320u * 240u);
  const output_flags flags{true, true, true};
  // The fourth argument says whether confidence is binned as well. With false the confidence plane
  // stays the native one, which the pointer comparison at the end of this test relies on.
  const auto output = select_binned(planes.configuration, planes.buffers(), grid, false, flags, 0);
  const auto depth = values<std::int16_t>(output.planes[processor_output_t::depth_int16]);
  const auto x = values<float>(output.planes[processor_output_t::x_float]);
  ASSERT_EQ(depth.size(), 320u * 240u);
  // Sample (i, j) is native pixel (2i, 2j); y * 100 + x wraps in 16 bits
  // only beyond these rows.
  EXPECT_EQ(depth[0], 2000);
  EXPECT_EQ(depth[1], 2002);
  // Index 320 is the first sample of the second binned row, native pixel (0, 2), hence 200 + 2000.
  // Five samples further on is native pixel (10, 2), whose x value is 210.
  EXPECT_EQ(depth[320], 2200);
  EXPECT_EQ(x[320 + 5], 210.0f);
  EXPECT_EQ(output.planes[processor_output_t::confidence].data, planes.confidence.data());
}

TEST(output_selection, a_clipped_grid_keeps_every_plane_aligned) {
  // A region of 7 x 5 from (1, 1): three columns and two rows of 2 x 2.
  native_planes planes(10, 8, {1, 1, 7, 5});
  binning_grid grid;
  ASSERT_TRUE(binning_grid_for(planes.configuration, 2, 2, grid));
  EXPECT_EQ(grid.columns, 3);
  EXPECT_EQ(grid.rows, 2);
  const auto output = select_binned(planes.configuration, planes.buffers(), grid, true, {true, false, true}, 0);
  // Sampling starts at the region origin, not at (0, 0): columns 1, 3 and 5 of rows 1 and 3. The
  // seventh column and fifth row of the region fill no whole bin and are dropped.
  const std::vector<std::uint16_t> names{101, 103, 105, 301, 303, 305};
  EXPECT_EQ(values<std::uint16_t>(output.planes[processor_output_t::confidence]), names);
  const auto x = values<std::int16_t>(output.planes[processor_output_t::x_int16]);
  const auto y = values<std::int16_t>(output.planes[processor_output_t::y_int16]);
  const auto depth = values<std::int16_t>(output.planes[processor_output_t::depth_int16]);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(x[k], names[k]);
    EXPECT_EQ(y[k], names[k] + 1000);
    EXPECT_EQ(depth[k], names[k] + 2000);
  }
  // Mirrored, the same samples come row by row in reversed column order.
  const auto mirrored = select_binned(planes.configuration, planes.buffers(), grid, true, {true, false, true}, 1);
  EXPECT_EQ(values<std::uint16_t>(mirrored.planes[processor_output_t::confidence]),
            (std::vector<std::uint16_t>{105, 103, 101, 305, 303, 301}));
}

TEST(output_selection, binning_that_does_not_fit_the_region_is_refused) {
  native_planes planes(10, 8, {0, 0, 4, 8});
  binning_grid grid;
  // Even division is not what decides: 4 x 8 divides evenly by 2 x 2 and is refused, while the 7 x
  // 5 region of the previous test is accepted.
  EXPECT_FALSE(binning_grid_for(planes.configuration, 2, 2, grid));
  EXPECT_FALSE(binning_grid_for(planes.configuration, 0, 1, grid));
}

TEST(output_selection, crop_and_mirror_take_the_window_from_the_region_origin) {
  native_planes planes(6, 4, {2, 1, 3, 2});
  const output_flags flags{true, true, false};
  const auto cropped = select_region(planes.configuration, planes.buffers(), flags, 0);
  EXPECT_EQ(values<std::uint16_t>(cropped.planes[processor_output_t::confidence]),
            (std::vector<std::uint16_t>{102, 103, 104, 202, 203, 204}));
  EXPECT_EQ(values<std::int16_t>(cropped.planes[processor_output_t::depth_int16]),
            (std::vector<std::int16_t>{2102, 2103, 2104, 2202, 2203, 2204}));
  // Depth is the third plane of six samples, so it starts at 2 * 6 = 12. It keeps that place even
  // though the flags leave out x and y.
  EXPECT_EQ(cropped.planes[processor_output_t::depth_float].data, planes.region_float.data() + 12);
  EXPECT_EQ(cropped.planes[processor_output_t::x_int16], processor_plane{});

  // Both calls are given the same buffers, so the cropped result is checked before this one is
  // made.
  const auto flipped = select_region(planes.configuration, planes.buffers(), flags, 3);
  EXPECT_EQ(values<std::uint16_t>(flipped.planes[processor_output_t::confidence]),
            (std::vector<std::uint16_t>{204, 203, 202, 104, 103, 102}));
  EXPECT_EQ(values<float>(flipped.planes[processor_output_t::depth_float]),
            (std::vector<float>{2204, 2203, 2202, 2104, 2103, 2102}));
}

}  // namespace
}  // namespace tessera
