// The run-based labelling against the reference labelling, pixel for pixel
// and record for record, on planes that exercise every path: noise, walls,
// stripes, lone pixels, borders, merges from far away, the label limit;
// alone and in row bands on several threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "band_threads.h"
#include "cleanup_planes.h"
#include "labelling.h"
#include "labelling_reference.h"

namespace tessera::cleanup_test {
namespace {

using plane_maker = std::function<depth_image(std::uint64_t width, std::uint64_t height, std::uint32_t seed)>;

void expect_same_components(const labeling_state& got, const labeling_state& want, const std::string& name) {
  ASSERT_EQ(got.components().size(), want.components().size()) << name;
  for (std::size_t k = 0; k < want.components().size(); ++k) {
    const component_record& a = got.components()[k];
    const component_record& b = want.components()[k];
    ASSERT_EQ(a.label, b.label) << name << " component " << k;
    ASSERT_EQ(a.depth_sum, b.depth_sum) << name << " component " << k;
    ASSERT_EQ(a.saturated, b.saturated) << name << " component " << k;
    ASSERT_EQ(a.box.x_min, b.box.x_min) << name << " component " << k;
    ASSERT_EQ(a.box.x_max, b.box.x_max) << name << " component " << k;
    ASSERT_EQ(a.box.y_min, b.box.y_min) << name << " component " << k;
    ASSERT_EQ(a.box.y_max, b.box.y_max) << name << " component " << k;
    ASSERT_EQ(a.pixels.size(), b.pixels.size()) << name << " component " << k;
    for (std::size_t p = 0; p < b.pixels.size(); ++p) {
      ASSERT_EQ(a.pixels[p].x, b.pixels[p].x) << name << " component " << k << " pixel " << p;
      ASSERT_EQ(a.pixels[p].y, b.pixels[p].y) << name << " component " << k << " pixel " << p;
    }
  }
}

// Compares everything the later steps read.
void expect_same_state(const labeling_state& got, const labeling_state& want, const depth_image& depth,
                       const std::string& name) {
  ASSERT_EQ(got.label_limit, want.label_limit) << name;
  ASSERT_EQ(got.depth_step_limit, want.depth_step_limit) << name;
  ASSERT_EQ(got.next_label, want.next_label) << name;
  for (std::uint64_t k = 0; k < depth.count(); ++k)
    ASSERT_EQ(got.labels[k], want.labels[k]) << name << " pixel " << k % depth.width() << "," << k / depth.width();
  expect_same_components(got, want, name);
}

// The labelling alone and in the row bands of 2, 3 and 8 threads; a test
// makes them once for all its planes.
struct thread_counts {
  band_threads runners[4]{band_threads(1), band_threads(2), band_threads(3), band_threads(8)};
};

// Labels `depth` with both labellings (each state used before on `earlier`),
// the run-based labelling on each count of threads, and compares them.
void expect_same_labelling(thread_counts& counts, const depth_image& depth, const depth_image& earlier, float ratio,
                           std::int32_t delta, const std::string& plane_name) {
  labeling_state want(depth.width(), depth.height());
  reference_labelize(want, read_only(earlier), ratio, delta);
  reference_labelize(want, read_only(depth), ratio, delta);
  for (band_threads& bands : counts.runners) {
    const std::string name = plane_name + ", " + std::to_string(bands.slots()) + " threads";
    labeling_state got(depth.width(), depth.height());
    labelize(got, read_only(earlier), ratio, delta, bands.runner());
    labelize(got, read_only(depth), ratio, delta, bands.runner());
    expect_same_state(got, want, depth, name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

depth_image generated(std::uint64_t width, std::uint64_t height,
                      const std::function<int(std::uint64_t x, std::uint64_t y)>& value) {
  depth_image plane(width, height, 0);
  for (std::uint64_t y = 0; y < height; ++y)
    for (std::uint64_t x = 0; x < width; ++x) plane[y * width + x] = static_cast<std::uint16_t>(value(x, y));
  return plane;
}

// A tilted wall with noise of a few millimetres and a few holes.
depth_image noisy_wall(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-6, 6), hole(0, 199);
  return generated(width, height, [&](std::uint64_t x, std::uint64_t y) {
    if (hole(random) == 0) return 32001;
    return 2000 + static_cast<int>(x + y / 2) + noise(random);
  });
}

// Random depths over the whole signed range, codes included.
depth_image wild_depth(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> any(0, 65535), pick(0, 9);
  int value = 0;
  return generated(width, height, [&](std::uint64_t, std::uint64_t) {
    // Runs of near values with jumps, so regions both form and break.
    value = pick(random) < 2 ? any(random) : (value + pick(random) * 7) % 65536;
    return value;
  });
}

// Vertical or horizontal stripes one to three pixels wide at depths far apart.
depth_image stripes(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  const bool vertical = seed % 2 == 0;
  const std::uint64_t period = 1 + seed % 3;
  return generated(width, height, [&](std::uint64_t x, std::uint64_t y) {
    return ((vertical ? x : y) / period) % 2 == 0 ? 1000 : 3000;
  });
}

// Valid pixels alone in a sea of codes, and the border pixels valid.
depth_image lone_pixels(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, 4);
  return generated(width, height, [&](std::uint64_t x, std::uint64_t y) {
    if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) return 700;
    const int p = pick(random);
    return p == 0 ? 900 : p == 1 ? 32002 : 32001 + 2 * p;
  });
}

// Combs whose teeth hang from the top and join only in the last rows, and
// a staircase of regions each joining the next far to the right: long
// chains of merges.
depth_image combs(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  return generated(width, height, [&](std::uint64_t x, std::uint64_t y) {
    if (y + 2 >= height) return 1200;
    if ((x + seed) % 4 == 1) return 32001;
    if (y % 5 == 4 && (x / 3) % 2 == 0) return 4000;
    return 1200 + static_cast<int>(y % 3);
  });
}

// Every pixel its own region: the most labels a plane can ask for.
depth_image checkerboard(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  return generated(width, height, [&](std::uint64_t x, std::uint64_t y) {
    return (x + y + seed) % 2 == 0 ? 500 : 1500 + static_cast<int>((x * 3 + y) % 20);
  });
}

// Pixels near their left and upper neighbours only by turns, so the first
// pass both extends runs and merges rows in every pattern.
depth_image crosshatch(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(0, 120);
  return generated(width, height, [&](std::uint64_t, std::uint64_t) { return 1000 + step(random); });
}

TEST(labelize_equality, matches_the_reference_on_every_kind_of_plane) {
  struct plane_case {
    std::string name;
    plane_maker make;
  };
  const plane_case planes[] = {
      {"random depth", random_depth}, {"noisy wall", noisy_wall},   {"wild depth", wild_depth},
      {"stripes", stripes},           {"lone pixels", lone_pixels}, {"combs", combs},
      {"checkerboard", checkerboard}, {"crosshatch", crosshatch},
  };
  struct size_case {
    std::uint64_t width, height;
  };
  const size_case sizes[] = {{1, 1}, {1, 37}, {41, 1}, {2, 2}, {17, 13}, {67, 29}, {130, 6}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Ratios from the smallest limit (5: no region at all) through limits hit
  // midway to every pixel a possible region.
  const float ratios[] = {nan, 0.01f, 0.2f, 1.0f};
  // Limits the 16-bit lanes decide and those left to one pixel at a time.
  const std::int32_t deltas[] = {50, 0, 200, 32767, 40000};
  thread_counts counts;
  std::uint32_t seed = 1;
  for (const auto& plane : planes) {
    for (const auto& size : sizes) {
      for (const float ratio : ratios) {
        for (const std::int32_t delta : deltas) {
          const depth_image depth = plane.make(size.width, size.height, seed);
          const depth_image earlier = random_depth(size.width, size.height, seed + 1000);
          ++seed;
          expect_same_labelling(counts, depth, earlier, ratio, delta,
                                plane.name + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    " ratio " + std::to_string(ratio) + " delta " + std::to_string(delta));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(labelize_equality, matches_the_reference_on_a_large_frame_at_every_limit) {
  // 320x240: the limit ranges from a few dozen labels to 32767, fewer than
  // a checkerboard asks for.
  const float ratios[] = {0.0005f, 0.05926f, 1.0f};
  using maker = depth_image (*)(std::uint64_t, std::uint64_t, std::uint32_t);
  const maker makers[] = {checkerboard, noisy_wall, crosshatch};
  thread_counts counts;
  std::uint32_t seed = 7;
  for (const maker make : makers) {
    for (const float ratio : ratios) {
      expect_same_labelling(counts, make(320, 240, seed), make(320, 240, seed + 1), ratio, 50,
                            "320x240 seed " + std::to_string(seed) + " ratio " + std::to_string(ratio));
      if (HasFatalFailure()) return;
      ++seed;
    }
  }
}

}  // namespace
}  // namespace tessera::cleanup_test
