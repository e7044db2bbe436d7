#pragma once

// Cameras on simulated modules streaming depth through the C interface,
// their scenes rendered with the errors and the emitter their calibration
// corrects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "payload_builder.h"
#include "sim/scene/scene.h"
#include "streaming_fixture.h"

namespace tessera::testing {

inline sim::scene::scene wall(double distance_mm) {
  sim::scene::scene scene;
  scene.planes.push_back({{0.0, 0.0, distance_mm / 1000.0}, {0.0, 0.0, -1.0}, 1.0});
  return scene;
}

struct depth_frame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::int16_t> depth;
};

class depth_streaming_fixture : public streaming_fixture {
 protected:
  // A camera on a new module of `family` (EEPROM `image`) streaming `uid`
  // with depth processing, int16 planar depth out.
  // With `bundle` the camera reads that data bundle instead of the
  // built-in one.
  tq720_handle* depth_camera(std::string_view family, std::string_view image, std::uint32_t uid,
                             const char* bundle = nullptr) {
    auto* handle = bundle == nullptr ? create(family, image) : create_on(plug(family, image), bundle);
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
  // Real time: a sanitizer build renders a 640 x 480 frame in a second or
  // more on a loaded machine, which must stay within the part time-out.
  tq::clock::scoped_scale depth_clock_{1.0};
};

}  // namespace tessera::testing
