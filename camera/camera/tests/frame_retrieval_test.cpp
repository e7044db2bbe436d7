// Frames through tq720_get_last_frame on simulated modules: what the frame
// and extra records carry, frames of another mode than the configured one,
// and an unplug while a frame call waits.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "acquisition/configuration_patcher.h"
#include "camera/tap_offset.h"
#include "scene_pipeline.h"
#include "sim/mode_table.h"
#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/clock.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

constexpr std::int32_t configured_tap_offset = 2300;

class frame_retrieval : public testing::streaming_fixture {
 protected:
  static const tq720_frame_t* next_frame(tq720_handle* handle, std::int32_t timeout_ms = frame_timeout_ms) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, timeout_ms, &error)) << error.text();
    return frame;
  }
};

TEST_F(frame_retrieval, frames_carry_the_modes_payload_exposure_and_temperatures) {
  // Real time: a first large frame under a sanitizer outlasts the fast clock's part time-out.
  const tq::clock::scoped_scale real_time(1.0);
  struct mode_case {
    std::string family;
    std::uint32_t uid;  // 0: the family's default mode
  };
  const std::vector<mode_case> cases{{"tq720a", vga_single}, {"tq720a", qvga_single},
                                     {"tq720a", vga_dual},   {"tq720a", 0},
                                     {"tq280", 0},           {"tq590a", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + " " + std::to_string(c.uid));
    auto* handle = streaming_camera(c.family, c.uid);
    ASSERT_NE(handle, nullptr);
    auto& camera = camera_fixture::camera(handle);
    const configuration_data_t& configuration = camera.handler().current_configuration();
    const std::uint32_t uid = camera.handler().current_uid();
    std::vector<std::uint32_t> ids;
    const tq720_frame_t* frame = nullptr;
    for (int i = 0; i < 3; ++i) {
      frame = next_frame(handle);
      ASSERT_NE(frame, nullptr);
      ids.push_back(frame->frame_id);
      EXPECT_EQ(frame->raw_size, configuration.payload_size);
      EXPECT_NE(frame->raw_data, nullptr);
      EXPECT_EQ(frame->exposure, exposure_time_us(configuration));
      EXPECT_FLOAT_EQ(frame->laser_temperature, 25.0f);
      EXPECT_FLOAT_EQ(frame->sensor_temperature, 25.0f);
      EXPECT_EQ(frame->temperature_warning, 0);
      EXPECT_EQ(frame->configuration->uid, uid);
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);

    const tq720_extra_data_t* extra = nullptr;
    error_record error;
    ASSERT_TRUE(tq720_get_extra_data(handle, &extra, &error)) << error.text();
    EXPECT_EQ(extra->uid, uid);
    EXPECT_EQ(extra->native_width, configuration.native_width);
    EXPECT_EQ(extra->native_height, configuration.native_height);
    // The estimating modes add what the last frame's payload shows to their base.
    if (has_tap_offset_feature(configuration)) {
      const auto estimate = estimate_tap_offset({static_cast<const std::uint8_t*>(frame->raw_data), frame->raw_size},
                                                tap_offset_geometry_of(configuration));
      ASSERT_TRUE(estimate.has_value());
      EXPECT_EQ(extra->tap_offset, tap_offset_base(configuration) + *estimate);
    } else {
      EXPECT_EQ(extra->tap_offset, configured_tap_offset);
    }
    EXPECT_NEAR(frame_spacing_us(handle), 1e6 / configuration.user_frame_rate, 1);
    destroy(handle);
  }
}

// The raw payload a frame call hands out is the module's view: phasekit
// turns it back into the default wall at 1000 mm.
TEST_F(frame_retrieval, phasekit_turns_a_returned_frame_back_into_the_walls_depth) {
  // Half speed: a loaded sanitizer build renders 640 x 480 frames slower than the fast clock's part time-out.
  const tq::clock::scoped_scale large_frames(0.5);
  auto* handle = streaming_camera("tq720a", vga_single);
  ASSERT_NE(handle, nullptr);
  const auto* mode = sim::find_mode("tq720a", vga_single);
  ASSERT_NE(mode, nullptr);
  const auto image = sim::find_image(last_module().image_name());
  ASSERT_TRUE(image && image->lens);
  const tq720_frame_t* frame = next_frame(handle);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->raw_size, mode->part_bytes());

  namespace pk = phasekit::test;
  const pk::test_lens lens{static_cast<int>(mode->width), static_cast<int>(mode->height), image->lens->to_phasekit(),
                           false};
  const auto agreement =
      pk::two_tap_part_against_wall(static_cast<const std::uint8_t*>(frame->raw_data), lens,
                                    static_cast<int>(mode->embedded_rows), mode->frequencies[0], 1000.0, 1500.0);
  ASSERT_TRUE(agreement.converted);
  EXPECT_LE(agreement.worst_float_mm, 0.5);
  EXPECT_LE(agreement.worst_int16_mm, 2.0);
  EXPECT_GT(agreement.strong, agreement.pixels * 9 / 10);
}

TEST_F(frame_retrieval, frames_of_another_mode_are_skipped_until_the_time_out_is_used_up) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(next_frame(handle), nullptr);
  // The handler alone moves on; the module still streams the old mode.
  auto& camera = camera_fixture::camera(handle);
  error_record error;
  ASSERT_TRUE(camera.handler().select_configuration(vga_single, false, &error)) << error.text();

  const tq720_frame_t* frame = nullptr;
  const auto began = tq::clock::now();
  EXPECT_FALSE(tq720_get_last_frame(handle, &frame, 100, &error));
  expect_answer(error, -4, "A timeout occured");
  EXPECT_GE(tq::clock::now() - began, std::chrono::milliseconds(100));

  // Without a time-out the call keeps reading until the module goes.
  const testing::scoped_log_level debug(spdlog::level::debug);
  const testing::log_capture capture;
  std::thread frame_call([&] { EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error)); });
  const std::string mismatch = "configured uid (0x00000f01) != recieved uid (0x00000f02)";
  const auto mismatches = [&] {
    const auto texts = capture.texts();
    return std::count(texts.begin(), texts.end(), mismatch);
  };
  while (mismatches() < 3) std::this_thread::yield();
  unplug_last();
  frame_call.join();
  expect_answer(error, -1, "device is disconnected");
}

TEST_F(frame_retrieval, an_unplug_ends_a_waiting_frame_call_and_the_camera_is_destroyed_cleanly) {
  // Real time: the answer shows the call did not wait for the part time-out.
  const tq::clock::scoped_scale real_time(1.0);
  std::atomic<int> notices{0};
  const auto on_disconnect = [](const tq720_device_t*, void* count) { ++*static_cast<std::atomic<int>*>(count); };
  error_record error;
  auto* handle = create_on(plug("tq720a"), nullptr, &error, on_disconnect, &notices);
  ASSERT_NE(handle, nullptr) << error.text();
  ASSERT_TRUE(tq720_set_property(handle, 8, 0, &error));
  ASSERT_TRUE(tq720_set_configuration_uid(handle, qvga_single, &error));
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  sim::frame_faults stall;
  stall.stall = true;
  last_module().set_frame_faults(stall);

  const testing::log_capture capture;
  error_record frame_error;
  std::thread frame_call([&] {
    const tq720_frame_t* frame = nullptr;
    // A frame completed before the stall may come first.
    while (tq720_get_last_frame(handle, &frame, -1, &frame_error)) {
    }
  });
  unplug_last();
  frame_call.join();
  expect_answer(frame_error, -1, "device is disconnected");
  EXPECT_FALSE(capture.contains(spdlog::level::warn, "Emergency shutdown is called"));
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(tq720_stop(handle, &error));
  expect_answer(error, -1, "device is disconnected");
  destroy(handle);
  EXPECT_EQ(notices, 1);
}

// Each camera decodes its own frame counter and exposures: two cameras
// streaming at once never see each other's.
TEST_F(frame_retrieval, two_cameras_stream_at_once_each_with_its_own_frame_ids_and_exposure) {
  auto* first = streaming_camera("tq720a", qvga_single);
  auto* second = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const auto exposure_of = [](tq720_handle* handle, std::uint32_t uid) {
    return exposure_time_us(camera(handle).handler().configuration_for_uid(uid));
  };
  std::vector<std::uint32_t> first_ids;
  std::vector<std::uint32_t> second_ids;
  for (int n = 0; n < 6; ++n) {
    for (auto [handle, ids, uid] :
         {std::tuple{first, &first_ids, qvga_single}, std::tuple{second, &second_ids, tq280_movable}}) {
      const auto* frame = next_frame(handle);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->exposure, exposure_of(handle, uid));
      ids->push_back(frame->frame_id);
    }
  }
  const auto strictly_rising = [](const std::vector<std::uint32_t>& ids) {
    return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>{}) == ids.end();
  };
  EXPECT_TRUE(strictly_rising(first_ids));
  EXPECT_TRUE(strictly_rising(second_ids));
}

}  // namespace
}  // namespace tessera
