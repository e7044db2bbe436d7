// The blockage detector's statistics against a pixel-by-pixel reading of
// what they mean, on planes placed awkwardly in the snapshots, and its row
// kernels in every form the machine has against the same reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "processing/blockage_detector.h"
#include "processing/blockage_rows.h"
#include "tq/cpu.h"

namespace tessera {
namespace {

// The bin a value counts in, or -1: 100 mm bins, 1000 mm and above (codes
// too) in bin 10, negative values and 32002 nowhere.
int expected_bin(std::uint16_t stored) {
  // Values from 32768 up turn negative here: 40000 becomes -25536 and is dropped by the next line.
  const auto value = static_cast<std::int16_t>(stored);
  if (value < 0 || value == 32002) return -1;
  // 999 / 100 is 9, while 1000 gives 10 and 32767 gives 327, which the limit brings down to 10.
  return std::min(value / 100, 10);
}

// The portable form is always listed, the others only if the processor reports the instructions,
// since executing unsupported ones would crash the test.
std::vector<blockage_row_form> forms_here() {
  std::vector<blockage_row_form> forms{blockage_row_form::portable};
  if (tq::cpu::has_sse41()) forms.push_back(blockage_row_form::sse);
  if (tq::cpu::has_avx2()) forms.push_back(blockage_row_form::avx2);
  return forms;
}

std::string name_of(blockage_row_form form) {
  switch (form) {
    case blockage_row_form::portable:
      return "portable";
    case blockage_row_form::sse:
      return "sse";
    case blockage_row_form::avx2:
      return "avx2";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return "?";
}

// Unfiltered depths: every 16-bit value, shuffled, then the common ones;
// five times over.
std::vector<std::uint16_t> every_unfiltered_value() {
  // 65536 entries hold 0 to 65535 once each, so no bin edge or code can be missed.
  std::vector<std::uint16_t> values(65536);
  std::iota(values.begin(), values.end(), std::uint16_t{0});
  // A fixed seed repeats the same engine sequence, so a failing run can be reproduced.
  std::mt19937 random(7);
  std::shuffle(values.begin(), values.end(), random);
  // Bin edges, codes and the limits of the signed range, each as a block of 20 equal neighbours,
  // which the shuffled part hardly ever has.
  for (const std::uint16_t common : {0, 99, 100, 999, 1000, 32001, 32002, 32010, 32767, 32768, 65535}) {
    values.insert(values.end(), 20, common);
  }
  const std::size_t once = values.size();
  for (int copy = 1; copy < 5; ++copy) values.insert(values.end(), values.begin(), values.begin() + once);
  return values;
}

TEST(BlockageRows, EveryFormBinsEveryValueAtAnyLengthAndStride) {
  const std::vector<std::uint16_t> values = every_unfiltered_value();
  // The k-th value read is at start + k * stride. The stride is signed because a mirrored plane is
  // read backwards.
  struct run {
    std::uint64_t start;
    std::uint64_t count;
    std::int64_t stride;
  };
  // Past the SIMD forms' blocks of 2^17 and 2^18 values too.
  const std::vector<run> runs{{0, 0, 1},      {5, 1, 1},       {3, 7, 1},         {0, 8, 1},
                              {1, 17, 1},     {9, 33, 1},      {0, 1000, 2},      {200, 150, -1},
                              {65000, 3000, -3}, {0, values.size(), 1}, {3, 300001, 1}, {11, 32500, 2}};
  for (const blockage_row_form form : forms_here()) {
    for (const auto& [start, count, stride] : runs) {
      std::array<std::uint32_t, depth_histogram_bins> expected{};
      for (std::uint64_t k = 0; k < count; ++k) {
        // The product is formed signed and then cast. Unsigned addition wraps, so a negative step
        // subtracts: start 200, k 10 and stride -1 give index 190.
        const int bin = expected_bin(values[start + static_cast<std::uint64_t>(static_cast<std::int64_t>(k) * stride)]);
        if (bin >= 0) ++expected[static_cast<std::size_t>(bin)];
      }
      std::array<std::uint32_t, depth_histogram_bins> bins{};
      bins[4] = 5;  // added to, not replaced
      expected[4] += 5;
      add_depth_histogram(values.data() + start, count, stride, bins, form);
      EXPECT_EQ(bins, expected) << name_of(form) << " start " << start << " count " << count << " stride " << stride;
    }
  }
}

TEST(BlockageRows, EveryFormCountsTheDepthsBelow32001) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  // Only values that compare below 32001 count: 32000.99, both zeros and negative infinity do,
  // whereas 32001 itself, positive infinity and NaN do not.
  const std::vector<float> specials{0.0f,   -0.0f,     32000.99f, 32001.0f, 32002.0f, nan,     -infinity,
                                    infinity, -1.0e30f, 1.0e30f,   1500.5f,  32010.0f, -32768.f};
  std::vector<float> floats;
  std::mt19937 random(3);
  for (int k = 0; k < 301; ++k) floats.push_back(specials[random() % specials.size()]);
  std::vector<std::int16_t> shorts(65536 + 19);
  // 40503 is odd, so the low 16 bits run through every value once in the first 65536 steps. The 19
  // extra entries leave a remainder of 3 after vectors of 8 or 16.
  for (std::size_t k = 0; k < shorts.size(); ++k) shorts[k] = static_cast<std::int16_t>(k * 40503u);
  for (const blockage_row_form form : forms_here()) {
    // Zero must count nothing, and the other lengths lie on and around multiples of 4, 8, 16 and
    // 32, where a vector loop hands over to its tail.
    for (const std::uint64_t count : {0, 1, 3, 4, 9, 16, 31, 33, 301}) {
      const auto expected = static_cast<std::uint64_t>(
          std::count_if(floats.begin(), floats.begin() + count, [](float d) { return d < 32001.0f; }));
      EXPECT_EQ(count_valid_depths(floats.data(), count, form), expected) << name_of(form) << " " << count;
    }
    for (const std::uint64_t count : {std::uint64_t{7}, std::uint64_t{40}, shorts.size()}) {
      const auto expected = static_cast<std::uint64_t>(
          std::count_if(shorts.begin(), shorts.begin() + count, [](std::int16_t d) { return d < 32001; }));
      EXPECT_EQ(count_valid_depths(shorts.data(), count, form), expected) << name_of(form) << " " << count;
    }
  }
}

// Describes how an output plane lies in the snapshots. The window is in native pixels like the
// origin and steps of the placement, not in output pixels.
struct placement_case {
  std::string name;
  plane_placement placement;
  roi_t window;
  std::uint64_t snapshot_width;
  std::uint64_t snapshot_height;
  std::uint64_t confidence_count;  // may stop short of the snapshot
};

// Depths that push the window's float sum past 2^23, 2^24 and 2^25 (and
// back), with fractions, invalid pixels and codes among them.
template <typename T>
std::vector<T> scene_depths(std::uint64_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<T> depths(count);
  for (T& depth : depths) {
    // One pixel in sixteen is 32001, one is 32010 and one is negative. For floats, one more is
    // NaN, which an integer cannot hold.
    const std::uint32_t pick = random() % 16;
    float value = static_cast<float>(random() % 32000) + static_cast<float>(random() % 1000) / 1000.0f;
    if (pick == 0) value = 32001.0f;
    if (pick == 1) value = 32010.0f;
    if (pick == 2) value = -static_cast<float>(random() % 30000) - 0.25f;
    if constexpr (std::is_integral_v<T>) {
      // Every value drawn lies between -30000 and 32010, so it fits 16 bits. The fraction is cut
      // towards zero: -0.25 becomes 0.
      depth = static_cast<T>(value);
    } else {
      depth = pick == 3 ? std::numeric_limits<float>::quiet_NaN() : value;
    }
  }
  return depths;
}

// Each output pixel read at its native position, in row order.
template <typename T>
blockage_statistics expected_statistics(const placement_case& c, const std::vector<T>& depth,
                                        const std::vector<std::uint16_t>& unfiltered,
                                        const std::vector<float>& confidence) {
  blockage_statistics s;
  const plane_placement& p = c.placement;
  for (std::uint64_t j = 0; j < p.height; ++j) {
    for (std::uint64_t i = 0; i < p.width; ++i) {
      const T d = depth[j * p.width + i];
      // Signed arithmetic, because steps may be negative: from origin 66 with step -1, output
      // column 66 is native column 0.
      const std::int64_t x = p.x_origin + static_cast<std::int64_t>(i) * p.x_step;
      const std::int64_t y = p.y_origin + static_cast<std::int64_t>(j) * p.y_step;
      // NaN compares false and so is invalid, as in the row kernels.
      const bool valid = d < static_cast<T>(32001);
      const bool in_window = x >= c.window.x && x < std::int64_t{c.window.x} + c.window.width && y >= c.window.y &&
                             y < std::int64_t{c.window.y} + c.window.height;
      const bool in_snapshot = x >= 0 && y >= 0 && x < static_cast<std::int64_t>(c.snapshot_width) &&
                               y < static_cast<std::int64_t>(c.snapshot_height);
      if (valid) ++s.valid_count;
      // Cutting after each addition is not the same as cutting the total: two depths of 0.5 add up
      // to 0 here, not 1. From 2^24 on, a float no longer holds every integer, so the order of
      // additions matters as well.
      if (valid && in_window) {
        ++s.window_count;
        // Truncated after each addition, as the thresholds were tuned with.
        s.window_depth_sum =
            static_cast<std::int64_t>(static_cast<float>(s.window_depth_sum) + static_cast<float>(d));
      }
      // Only the histogram and the confidence need a snapshot. The depth counts above are already
      // taken, so pixels beyond it keep counting there.
      if (!in_snapshot) continue;
      const auto at = static_cast<std::uint64_t>(y) * c.snapshot_width + static_cast<std::uint64_t>(x);
      const int bin = expected_bin(unfiltered[at]);
      if (bin >= 0) ++s.histogram[static_cast<std::size_t>(bin)];
      // The confidence is added whether or not the depth is valid. A plane of 64 * 30 + 17 values
      // covers 30 full rows and 17 pixels of the next.
      if (in_window && at < c.confidence_count) s.window_confidence_sum += confidence[at];
    }
  }
  return s;
}

// Answers the window's depth sum.
template <typename T>
std::int64_t expect_statistics_of(const placement_case& c, std::uint32_t seed) {
  const std::uint64_t snapshot_count = c.snapshot_width * c.snapshot_height;
  std::vector<std::uint16_t> unfiltered = every_unfiltered_value();
  // The snapshots of these cases hold at most 67 * 47 = 3149 pixels, so this cuts the list down to
  // its shuffled beginning.
  unfiltered.resize(snapshot_count, 1000);
  std::vector<float> confidence(c.confidence_count);
  std::mt19937 random(seed);
  // Sevenths are mostly not exact in a float, so the sum depends on rounding and on the order in
  // which pixels are added.
  for (float& value : confidence) value = static_cast<float>(random() % 100000) / 7.0f;
  const std::vector<T> depth = scene_depths<T>(c.placement.width * c.placement.height, seed);

  std::uint8_t state = 0;
  std::uint16_t counter = 0;
  // The confidence view states the full snapshot size but passes its real value count, which is
  // what lets it stop short.
  blockage_detector detector({c.snapshot_width, c.snapshot_height, snapshot_count, unfiltered.data()},
                             {c.snapshot_width, c.snapshot_height, confidence.size(), confidence.data()}, state,
                             counter);
  detector.collect(c.window, depth.data(), c.placement);
  const blockage_statistics expected = expected_statistics(c, depth, unfiltered, confidence);
  EXPECT_EQ(detector.statistics(), expected) << c.name << (std::is_integral_v<T> ? " int16" : " float");
  return expected.window_depth_sum;
}

// Mirrored cases start at the far edge and step back: origin 57 with 53 columns ends at 5, so it
// covers the same crop as the unmirrored case with origin 5.
TEST(BlockageStatistics, MatchAPixelByPixelReadingOnAwkwardPlacements) {
  const std::vector<placement_case> cases{
      {"whole odd-sized image", {67, 41, 0, 0, 1, 1}, {9, 5, 45, 31}, 67, 41, 67 * 41},
      {"cropped region, window past its edge", {53, 37, 5, 3, 1, 1}, {2, 20, 70, 30}, 61, 44, 61 * 44},
      {"binned 2x2 at cell centres", {33, 23, 1, 1, 2, 2}, {10, 6, 44, 30}, 67, 47, 67 * 47},
      {"binned 3x3 with a crop", {19, 14, 7, 4, 3, 3}, {7, 4, 57, 42}, 67, 47, 67 * 47},
      {"plane beyond the snapshots", {90, 60, 0, 0, 1, 1}, {3, 2, 80, 55}, 41, 33, 41 * 33},
      {"confidence shorter than the snapshot", {64, 48, 0, 0, 1, 1}, {0, 0, 64, 48}, 64, 48, 64 * 30 + 17},
      {"mirrored", {67, 41, 66, 0, -1, 1}, {9, 5, 45, 31}, 67, 41, 67 * 41},
      {"flipped and binned 2x2", {33, 23, 1, 45, 2, -2}, {10, 6, 44, 30}, 67, 47, 67 * 47},
      {"mirrored and flipped with a crop", {53, 37, 57, 39, -1, -1}, {2, 20, 70, 30}, 61, 44, 61 * 44},
      {"mirrored beyond the snapshots", {90, 60, 89, 0, -1, 1}, {3, 2, 80, 55}, 41, 33, 41 * 33},
  };
  std::uint32_t seed = 1;
  std::int64_t largest_sum = 0;
  for (const auto& c : cases) {
    // Each call gets its own seed, so the float and int16 scenes differ too.
    largest_sum = std::max(largest_sum, expect_statistics_of<float>(c, seed++));
    largest_sum = std::max(largest_sum, expect_statistics_of<std::int16_t>(c, seed++));
  }
  // Guards the test itself: if no scene reached 2^25, the rounding of large sums would go
  // unchecked.
  EXPECT_GT(largest_sum, std::int64_t{1} << 25);
}

}  // namespace
}  // namespace tessera
