// The image cache of the frame generator, on its own.
#include "sim/frame_images.h"

#include <gtest/gtest.h>

#include "sim/mode_table.h"

namespace sim {
namespace {

// An exposure sweep keeps one image set per mode, not one per exposure.
TEST(frame_images, keep_only_the_latest_exposure_of_a_mode) {
  const auto* mode = find_mode("tq280", 0xEE01);
  ASSERT_NE(mode, nullptr);
  frame_images images{std::nullopt};
  scene::scene wall;
  wall.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 1.0});
  for (std::uint32_t integ_clk = 1000; integ_clk < 11000; integ_clk += 1000) {
    const auto set = images.get(*mode, integ_clk, wall, 1);
    ASSERT_EQ(set->microframes.size(), mode->microframes);
    EXPECT_EQ(images.cached_sets(), 1u);
  }
  EXPECT_EQ(images.get(*mode, 10000, wall, 1), images.get(*mode, 10000, wall, 1));
}

// More light per exposure: the charge grows with integ_clk.
TEST(frame_images, charge_scales_with_the_exposure) {
  const auto* mode = find_mode("tq280", 0xEE01);
  ASSERT_NE(mode, nullptr);
  const frame_images images{std::nullopt};
  const auto nominal = static_cast<std::uint32_t>(mode->integration_length * mode->master_clock);
  const auto half = images.sensor_for(*mode, nominal / 2);
  const auto full = images.sensor_for(*mode, nominal);
  EXPECT_DOUBLE_EQ(full.microframes[0].exposure_us, 2 * half.microframes[0].exposure_us);
  EXPECT_NEAR(full.microframes[0].exposure_us, mode->integration_length * 1e6, 1e-6);
}

}  // namespace
}  // namespace sim
