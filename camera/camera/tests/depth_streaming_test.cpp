#include <gtest/gtest.h>

#include "depth_streaming_fixture.h"

// Depth through the C interface: cameras on simulated modules streaming
// single-frequency modes with depth processing on, their scenes rendered
// with the errors and the emitter their calibration corrects.
namespace tessera::testing {
namespace {

using namespace streaming_modes;
using depth_streaming = depth_streaming_fixture;
constexpr std::uint32_t tq280_accumulating = 0xEE03;

// The module's amplitude stays above 1500 over the wall at these distances
// away from the border, where the int16 plane bound is 2 mm.
TEST_F(depth_streaming, a_cropped_mode_gives_the_wall_and_follows_it) {
  for (const char* image : {"tq720a_single", "tq720a_corrected"}) {
    SCOPED_TRACE(image);
    auto* handle = depth_camera("tq720a", image, vga_single);
    ASSERT_NE(handle, nullptr);
    show(wall(1000.0), {40.0f, 45.0f});
    error_record error;
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    const auto first = next_frame(handle);
    EXPECT_EQ(first.width, 480u);
    EXPECT_EQ(first.height, 360u);
    expect_wall(first, 1000.0, 2.0);
    show(wall(1800.0), {40.0f, 45.0f});
    expect_wall(next_frame(handle, 3), 1800.0, 2.0);
    destroy(handle);
  }
}

TEST_F(depth_streaming, corrected_and_accumulating_modes_deliver_depth) {
  struct mode_case {
    const char* family;
    const char* image;
    std::uint32_t uid;
    double bound;  // mm over the wall away from the border
  };
  // The int16 plane bound: the amplitude on a 900 mm wall stays above 1500.
  // 0x0F02 (128 x 32) sees the calibration's 640-wide lens scaled to its
  // width, in the module as in the camera.
  for (const auto& mode : {mode_case{"tq720a", "tq720a_single", qvga_single, 2.0},
                           mode_case{"tq280", "tq280_good", tq280_accumulating, 2.0}}) {
    SCOPED_TRACE(mode.uid);
    auto* handle = depth_camera(mode.family, mode.image, mode.uid);
    ASSERT_NE(handle, nullptr);
    show(wall(900.0));
    error_record error;
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    const auto frame = next_frame(handle);
    ASSERT_FALSE(frame.depth.empty());
    expect_wall(frame, 900.0, mode.bound, 2);
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera::testing
