// Labelling, label capacity, label merging and background noise removal.

#include "labelling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cleanup_planes.h"

namespace tessera::cleanup_test {
namespace {

// The limit is the pixel count times the ratio, cut to an integer and held between 5 and 32767.
// For 640x480, 307200 x 0.05926 = 18204.7 gives 18204, and a ratio of 1 hits the upper bound. For
// 3x3, 4.5 is raised to 5. NaN and negative ratios end at the lower bound too.
TEST(set_label_capacity, sizes_the_limit_from_the_ratio) {
  struct capacity_case {
    std::uint64_t width, height;
    float ratio;
    std::int32_t limit;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const capacity_case cases[] = {
      {640, 480, 0.05926f, 18204},
      {640, 480, 0.00001f, 5},
      {640, 480, 1.0f, 32767},
      {640, 480, nan, 5},
      {640, 480, -1.0f, 5},
      {640, 480, 0.0f, 5},
      {640, 480, inf, 32767},
      {640, 480, -inf, 5},
      {3, 3, 1.0f, 9},
      {1, 1, 1.0f, 5},
      {3, 3, 0.5f, 5},
      {10, 10, 0.999f, 99},
  };
  for (const auto& c : cases) {
    labeling_state state(c.width, c.height);
    set_label_capacity(state, c.ratio);
    EXPECT_EQ(state.label_limit, c.limit) << c.width << "x" << c.height << " ratio " << c.ratio;
    // Labels index this table, so it needs an entry for each label below the limit.
    EXPECT_GE(state.equivalences.size(), static_cast<std::size_t>(c.limit));
  }
}

// A smaller ratio lowers only the limit: 307200 x 0.001 gives 307 while the table keeps its 32767
// entries. The equal pointer shows that the storage was not moved either.
TEST(set_label_capacity, grows_the_table_and_never_shrinks_it) {
  labeling_state state(640, 480);
  EXPECT_EQ(state.equivalences.size(), 2560u);
  set_label_capacity(state, 1.0f);
  EXPECT_EQ(state.equivalences.size(), 32767u);
  const std::uint16_t* table = state.equivalences.data();
  set_label_capacity(state, 0.001f);
  EXPECT_EQ(state.label_limit, 307);
  EXPECT_EQ(state.equivalences.size(), 32767u);
  EXPECT_EQ(state.equivalences.data(), table);
}

// Label 9 has root 6 and label 7 is its own root, so 6 wins as the smaller one, and every label on
// the two paths then points straight at it.
TEST(merge_labels, points_both_paths_at_the_smaller_root) {
  std::vector<std::uint16_t> table{0, 1, 2, 3, 4, 5, 6, 7, 8, 6};  // 9 -> 6 -> 6, 7 a root
  EXPECT_EQ(merge_labels(table.data(), 9, 7), 6u);
  EXPECT_EQ(table[9], 6u);
  EXPECT_EQ(table[7], 6u);
  EXPECT_EQ(table[6], 6u);
  // The other argument order gives the same tree.
  std::vector<std::uint16_t> swapped{0, 1, 2, 3, 4, 5, 6, 7, 8, 6};
  EXPECT_EQ(merge_labels(swapped.data(), 7, 9), 6u);
  EXPECT_EQ(swapped, table);
}

// Merging a label with itself joins nothing, but the walk still shortens the chain, so 5 to 8 all
// point at 4 afterwards.
TEST(merge_labels, of_a_label_with_itself_compresses_its_path) {
  std::vector<std::uint16_t> table{0, 1, 2, 3, 4, 4, 5, 6, 7};  // 8 -> 7 -> 6 -> 5 -> 4
  EXPECT_EQ(merge_labels(table.data(), 8, 8), 4u);
  for (std::size_t label = 4; label <= 8; ++label) EXPECT_EQ(table[label], 4u) << label;
}

TEST(labelize, marks_invalid_and_coded_pixels_and_finds_no_component_in_them) {
  labeling_state state(3, 2);
  // 40000 - 7535 is 32465, which lies above the saturated code 32002 like 32003 does, so both
  // count as coded pixels just as 32001 does.
  const depth_image depth = plane_of<std::uint16_t>(3, 2, {32001, 32001, 32003, 32001, 40000 - 7535, 32001});
  labelize(state, read_only(depth), 1.0f, 50);
  EXPECT_TRUE(state.components().empty());
  for (std::uint64_t k = 0; k < 6; ++k) EXPECT_EQ(state.labels[k], 1u) << k;
}

TEST(labelize, joins_regions_that_meet_in_a_later_row) {
  // Two arms of a U at 1000 mm meet in the last row; a far region at 3000 mm
  // and an invalid column stay apart.
  labeling_state state(6, 3);
  const depth_image depth = plane_of<std::uint16_t>(6, 3,
                                                    {1000, 3000, 1010, 32001, 500, 500,  //
                                                     1000, 3000, 1020, 32001, 500, 500,  //
                                                     1000, 1030, 1040, 32001, 500, 500});
  // The arms start as labels 4 and 6, with 5 for the 3000 mm region and 7 for the 500 mm one. The
  // pixel at 1040 is near both 1030 on its left and 1020 above, which merges 6 into 4. Closing the
  // gap then turns 7 into 6, so three components remain.
  labelize(state, read_only(depth), 1.0f, 50);
  ASSERT_EQ(state.components().size(), 3u);
  const component_record& u = state.components()[0];
  EXPECT_EQ(u.label, 4u);
  EXPECT_EQ(u.pixels.size(), 7u);
  EXPECT_EQ(u.depth_sum, 1000 * 3 + 1010 + 1020 + 1030 + 1040);
  EXPECT_EQ(u.box.x_min, 0u);
  EXPECT_EQ(u.box.x_max, 2u);
  EXPECT_EQ(u.box.y_min, 0u);
  EXPECT_EQ(u.box.y_max, 2u);
  EXPECT_EQ(state.labels[2], 4u);  // the right arm took the left arm's final label
  EXPECT_EQ(state.labels[1], 5u);
  EXPECT_EQ(state.components()[1].pixels.size(), 2u);
  EXPECT_EQ(state.components()[2].pixels.size(), 6u);
  EXPECT_EQ(state.labels[3], 1u);
}

TEST(labelize, reaching_the_limit_leaves_further_regions_without_label) {
  // Checkerboard of depths far apart: every pixel opens a region.
  labeling_state state(4, 4);
  depth_image depth(4, 4, 0);
  // Neighbours differ by 1000, far over the step of 50, so no pixel can take a label from another.
  for (std::uint64_t k = 0; k < 16; ++k) depth[k] = static_cast<std::uint16_t>(((k + k / 4) % 2) * 1000 + 100);
  labelize(state, read_only(depth), 0.5f, 50);  // limit 8: labels 4 to 7
  EXPECT_EQ(state.label_limit, 8);
  EXPECT_EQ(state.components().size(), 4u);
  // The first row uses up labels 4 to 7; the twelve pixels after it stay at 0, which differs from
  // the 1 of coded pixels.
  for (std::uint64_t k = 0; k < 16; ++k) EXPECT_EQ(state.labels[k], k < 4 ? k + 4 : 0u) << k;
}

TEST(labelize, a_saturated_region_is_one_saturated_component) {
  labeling_state state(4, 3);
  const depth_image depth = plane_of<std::uint16_t>(4, 3,
                                                    {32002, 32002, 1000, 1000,  //
                                                     32002, 32002, 1000, 1000,  //
                                                     32001, 32001, 1000, 1000});
  // 32002 is a code but still forms regions. The step from 32002 to 1000 is far over 50, so the
  // saturated block and the wall stay two components although they touch.
  labelize(state, read_only(depth), 1.0f, 50);
  ASSERT_EQ(state.components().size(), 2u);
  EXPECT_EQ(state.components()[0].saturated, 1u);
  EXPECT_EQ(state.components()[0].pixels.size(), 4u);
  EXPECT_EQ(state.components()[1].saturated, 0u);
}

TEST(labelize, a_full_frame_of_saturated_pixels_keeps_its_mean) {
  // 307200 x 32002 overflows 32 bits.
  labeling_state state(640, 480);
  const depth_image depth(640, 480, 32002);
  // All pixels are equal, so one label is enough and the label limit plays no part here.
  labelize(state, read_only(depth), 0.05926f, 50);
  ASSERT_EQ(state.components().size(), 1u);
  const component_record& only = state.components()[0];
  EXPECT_EQ(only.saturated, 1u);
  // The sum is 9831014400, more than twice what 32 bits hold, so both the sum and the division for
  // the mean need 64 bits.
  EXPECT_EQ(only.depth_sum, std::int64_t{307200} * 32002);
  EXPECT_EQ(mean_depth(only), 32002);
}

// The second run labels the same plane, so each component needs the same room as before. Equal
// data pointers show that the pixel lists and the label table were reused and not allocated again.
TEST(labelize, keeps_its_lists_from_frame_to_frame) {
  labeling_state state(32, 16);
  const depth_image depth = random_depth(32, 16, 5);
  labelize(state, read_only(depth), 0.5f, 50);
  std::vector<const pixel_position*> storage;
  for (const auto& component : state.components()) storage.push_back(component.pixels.data());
  const std::uint16_t* table = state.equivalences.data();
  labelize(state, read_only(depth), 0.5f, 50);
  // Must hold before the loop indexes the components by the number of stored pointers.
  ASSERT_EQ(state.components().size(), storage.size());
  for (std::size_t k = 0; k < storage.size(); ++k) EXPECT_EQ(state.components()[k].pixels.data(), storage[k]);
  EXPECT_EQ(state.equivalences.data(), table);
}

TEST(remove_background_noise, removes_small_regions_by_their_distance_class) {
  struct noise_case {
    std::string name;
    std::uint16_t region_depth;
    std::uint64_t region_pixels;
    bool removed;
  };
  const noise_case cases[] = {
      {"9 pixels close by", 5, 9, true},
      {"10 pixels close by", 5, 10, false},
      {"3 pixels farther than the close distance", 20, 3, true},
      {"4 pixels farther than the close distance", 20, 4, false},
      {"small saturated region", 32002, 2, false},
  };
  // Close distance 10, then the pixel limits 10 for close regions and 4 for farther ones. A region
  // goes when its count is below its limit: 9 pixels at depth 5 are removed and 10 stay, 3 pixels
  // at depth 20 are removed and 4 stay. Saturated regions stay even with 2 pixels.
  const background_noise_settings settings{10, 10, 4};
  for (const auto& c : cases) {
    // A one-row region inside invalid pixels.
    labeling_state state(12, 1);
    depth_image depth(12, 1, 32001);
    for (std::uint64_t x = 0; x < c.region_pixels; ++x) depth[x] = c.region_depth;
    labelize(state, read_only(depth), 1.0f, 50);
    // Needs the labels and records that labelize just made from this same plane.
    remove_background_noise(state, depth.view(), settings, 32050);
    EXPECT_EQ(depth[0], c.removed ? 32050u : c.region_depth) << c.name;
    // The last pixel is coded and belongs to no component, so it keeps 32001 and does not take the
    // replacement code 32050.
    EXPECT_EQ(depth[11], 32001u) << c.name;
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
