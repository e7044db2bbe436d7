// Exposure and frame rate of streaming cameras, seen in the frames that
// follow.
#include <gmock/gmock.h>

#include <cmath>
#include <vector>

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
  std::int64_t spacing = frame_spacing_us(handle);
  for (int i = 0; i < 100 && std::abs(spacing - 66'667) > 1; ++i) spacing = frame_spacing_us(handle);
  EXPECT_NEAR(spacing, 66'667, 1);
  EXPECT_FALSE(tq720_set_frame_rate(handle, 1000.0f, &error));
  expect_answer(error, -6, "failed to set frame rate");
}

TEST_F(streaming_settings, a_new_default_frame_rate_takes_effect_at_the_next_start) {
  // Half speed: a loaded sanitizer build renders 640 x 480 frames slower than the fast clock's part time-out.
  const tq::clock::scoped_scale large_frames(0.5);
  auto* handle = streaming_camera("tq720a", vga_single);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_update_default_frame_rate(handle, vga_single, 15.0f, &error)) << error.text();
  EXPECT_NEAR(frame_spacing_us(handle), 33'333, 1);
  ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_NEAR(frame_spacing_us(handle), 66'667, 1);
}

// The raw-frame processor's auto exposure on 0x0F01 (no blockage check, so
// nothing but the switch holds it back): a saturated view steps the
// exposure down the mode's list a step per frame taken with the last
// request, a dark one steps it up. Frames still taken with the exposure
// before the request move nothing, nor does any frame with the switch off.
TEST_F(streaming_settings, auto_exposure_steps_through_the_modes_list_by_what_the_frames_show) {
  const auto wall = [](double reflectivity, double ambient) {
    sim::scene::scene view;
    view.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, reflectivity});
    view.ambient = ambient;
    return view;
  };
  struct view_case {
    const char* name;
    sim::scene::scene view;
    std::int32_t switch_state;
    std::vector<std::uint32_t> exposures;  // as the frames show them, from 100 on
  };
  const std::vector<view_case> cases{{"saturated", wall(1.0, 1000.0), 1, {100, 800, 400, 200, 100, 50}},
                                     {"dark", wall(0.0, 0.0), 1, {100, 800, 1000}},
                                     {"switched off", wall(1.0, 1000.0), 0, {100, 800}}};
  // Frames at the last exposure that show it stays.
  constexpr int settled_frames = 5;
  // Half speed: a loaded sanitizer build renders 640 x 480 frames slower than the fast clock's part time-out.
  const tq::clock::scoped_scale large_frames(0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* handle = streaming_camera("tq720a", vga_single);
    ASSERT_NE(handle, nullptr);
    last_module().set_scene(c.view);
    // A first frame: exposure requests wait for the device only so long.
    ASSERT_NE(frame_where(handle, [](const tq720_frame_t&) { return true; }), nullptr);
    error_record error;
    ASSERT_TRUE(tq720_set_exposure_time(handle, 100, &error)) << error.text();
    ASSERT_NE(frame_where(handle, [](const tq720_frame_t& f) { return f.exposure == 100; }), nullptr);
    ASSERT_TRUE(tq720_set_exposure_time(handle, 800, &error)) << error.text();
    ASSERT_TRUE(tq720_set_auto_exposure(handle, vga_single, c.switch_state, &error)) << error.text();

    std::vector<std::uint32_t> shown{100};
    int unchanged = 0;
    for (int i = 0; i < 200 && !(shown.back() == c.exposures.back() && unchanged >= settled_frames); ++i) {
      const tq720_frame_t* frame = nullptr;
      ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
      if (static_cast<std::uint32_t>(frame->exposure) == shown.back()) {
        ++unchanged;
      } else {
        shown.push_back(frame->exposure);
        unchanged = 0;
      }
    }
    EXPECT_EQ(shown, c.exposures);
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera
