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

// A lens described across the full sensor: a mode of that width renders
// through it as it is, a narrower one (0x0F02, 128 pixels) through its
// pixel lengths scaled by the mode's share, distortion unchanged; a lens
// without a width is the mode's own.
TEST(frame_images, a_mode_sees_the_calibration_lens_scaled_to_its_width) {
  const lens_intrinsics full_sensor{476.0, 470.0, 319.5, 239.5, {0.1, 0.0, 0.0, 0.0, 0.0}, 640};
  struct lens_case {
    std::uint32_t uid;
    lens_intrinsics lens;
    float scale;
  };
  for (const auto& c : {lens_case{0x0F01, full_sensor, 1.0f}, lens_case{0x0F02, full_sensor, 0.2f},
                        lens_case{0x0F02, {476.0, 470.0, 319.5, 239.5, {0.1, 0.0, 0.0, 0.0, 0.0}, 0}, 1.0f}}) {
    SCOPED_TRACE(c.uid);
    const auto* mode = find_mode("tq720a", c.uid);
    ASSERT_NE(mode, nullptr);
    const auto seen = frame_images(c.lens).sensor_for(*mode, 1000).intrinsics;
    EXPECT_FLOAT_EQ(seen.fx, 476.0f * c.scale);
    EXPECT_FLOAT_EQ(seen.fy, 470.0f * c.scale);
    EXPECT_FLOAT_EQ(seen.cx, 319.5f * c.scale);
    EXPECT_FLOAT_EQ(seen.cy, 239.5f * c.scale);
    EXPECT_FLOAT_EQ(seen.k1, 0.1f);
  }
}

}  // namespace
}  // namespace sim
