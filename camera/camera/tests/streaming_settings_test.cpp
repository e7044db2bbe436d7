// Exposure and frame rate of streaming cameras, seen in the frames that
// follow.
#include <gmock/gmock.h>

#include <cmath>

#include "streaming_fixture.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

class streaming_settings : public testing::streaming_fixture {
 protected:
  // The first frame for which `holds` is true, within a bounded number of frames.
  template <typename Predicate>
  static const tq720_frame_t* frame_where(tq720_handle* handle, Predicate holds) {
    for (int i = 0; i < 100; ++i) {
      const tq720_frame_t* frame = nullptr;
      error_record error;
      if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) return nullptr;
      if (holds(*frame)) return frame;
    }
    return nullptr;
  }
  // The spacing of two frames in a row, in microseconds.
  static std::int64_t spacing_us(tq720_handle* handle) {
    const tq720_frame_t* frame = nullptr;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr));
    const auto first = static_cast<std::int64_t>(frame->timestamp);
    const std::uint32_t first_id = frame->frame_id;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr));
    return (static_cast<std::int64_t>(frame->timestamp) - first) / (frame->frame_id - first_id);
  }
};

TEST_F(streaming_settings, a_new_exposure_shows_in_later_frames) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_exposure_time(handle, 500, &error)) << error.text();
  EXPECT_NE(frame_where(handle, [](const tq720_frame_t& f) { return f.exposure == 500; }), nullptr);
}

TEST_F(streaming_settings, a_frame_rate_spaces_the_timestamps_and_one_outside_the_range_is_refused) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_frame_rate(handle, 15.0f, &error)) << error.text();
  // Frames made before the change may still come first.
  std::int64_t spacing = spacing_us(handle);
  for (int i = 0; i < 100 && std::abs(spacing - 66'667) > 1; ++i) spacing = spacing_us(handle);
  EXPECT_NEAR(spacing, 66'667, 1);
  EXPECT_FALSE(tq720_set_frame_rate(handle, 1000.0f, &error));
  expect_answer(error, -6, "failed to set frame rate");
}

TEST_F(streaming_settings, a_new_default_frame_rate_takes_effect_at_the_next_start) {
  auto* handle = streaming_camera("tq720a", vga_single);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_update_default_frame_rate(handle, vga_single, 15.0f, &error)) << error.text();
  EXPECT_NEAR(spacing_us(handle), 33'333, 1);
  ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_NEAR(spacing_us(handle), 66'667, 1);
}

}  // namespace
}  // namespace tessera
