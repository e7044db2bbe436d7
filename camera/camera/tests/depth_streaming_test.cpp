#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "payload_builder.h"
#include "sim/scene/scene.h"
#include "streaming_fixture.h"

// Depth through the C interface: cameras on simulated modules streaming
// single-frequency modes with depth processing on, their scenes rendered
// with the errors and the emitter their calibration corrects.
namespace tessera::testing {
namespace {

using namespace streaming_modes;
constexpr std::uint32_t tq280_accumulating = 0xEE03;

sim::scene::scene wall(double distance_mm) {
  sim::scene::scene scene;
  scene.planes.push_back({{0.0, 0.0, distance_mm / 1000.0}, {0.0, 0.0, -1.0}, 1.0});
  return scene;
}

struct depth_frame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::int16_t> depth;
};

class depth_streaming : public streaming_fixture {
 protected:
  // A camera on a new module of `family` (EEPROM `image`) streaming `uid`
  // with depth processing, int16 planar depth out.
  tq720_handle* depth_camera(std::string_view family, std::string_view image, std::uint32_t uid) {
    auto* handle = create(family, image);
    if (handle == nullptr) return nullptr;
    error_record error;
    for (const auto& [property, value] : {std::pair{8u, 1u}, {14u, 1u}, {5u, 0u}, {7u, 0u}}) {
      EXPECT_TRUE(tq720_set_property(handle, property, value, &error)) << property << " " << error.text();
    }
    EXPECT_TRUE(tq720_set_configuration_uid(handle, uid, &error)) << error.text();
    image_ = std::string(image);
    uid_ = uid;
    return handle;
  }

  // The module shows `scene` with the errors its calibration corrects.
  void show(const sim::scene::scene& scene, frame_temperatures temperatures = {}) {
    const auto calibration = image_calibration_entry(image_, uid_);
    last_module().set_temperatures(temperatures.sensor, temperatures.laser);
    last_module().set_scene(scene_for_calibration(scene, calibration, temperatures));
  }

  // The next frame's 16-bit depth plane; frames already on their way may
  // still show the scene before.
  static depth_frame next_frame(tq720_handle* handle, int skip = 2) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    for (int k = 0; k <= skip; ++k) {
      EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
      if (frame == nullptr) return {};
    }
    depth_frame out;
    out.width = frame->configuration->width;
    out.height = frame->configuration->height;
    const auto& plane = frame->outputs[1];
    const auto* data = static_cast<const std::int16_t*>(plane.data);
    if (data != nullptr) out.depth.assign(data, data + plane.count);
    return out;
  }

  // Every pixel at least `margin` from the border within `bound` mm of the
  // wall; the figures measured go to the test's record.
  static void expect_wall(const depth_frame& frame, double distance_mm, double bound, std::uint64_t margin = 8) {
    ASSERT_EQ(frame.depth.size(), frame.width * frame.height);
    double worst = 0.0;
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::uint64_t y = margin; y + margin < frame.height; ++y) {
      for (std::uint64_t x = margin; x + margin < frame.width; ++x) {
        const double error = frame.depth[y * frame.width + x] - distance_mm;
        worst = std::max(worst, std::fabs(error));
        sum += error;
        ++count;
      }
    }
    ::testing::Test::RecordProperty("worst_error_mm_at_" + std::to_string(static_cast<int>(distance_mm)),
                                    std::to_string(worst));
    EXPECT_LE(worst, bound) << "mean error " << sum / static_cast<double>(count);
  }

  std::string image_;
  std::uint32_t uid_ = 0;
  // Slower again: a sanitizer build renders a 640 x 480 frame in about a
  // second, which must stay within the part time-out.
  tq::clock::scoped_scale depth_clock_{0.5};
};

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
