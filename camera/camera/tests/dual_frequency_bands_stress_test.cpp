#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "depth_streaming_fixture.h"

// The dual mode's depth frames are processed in row bands on the
// processor's workers (TQ_PROCESSING_THREADS=3 for this program) while
// frame calls race a stop, the disconnection notice and the destruction:
// every call ends, and the workers go with their processor.
namespace tessera::testing {
namespace {

using namespace streaming_modes;

class dual_frequency_bands_stress : public depth_streaming_fixture {
 protected:
  // A streaming depth camera in the dual mode that has processed a frame,
  // so that the next frames run through the bands.
  tq720_handle* processing_camera() {
    auto* handle = depth_camera("tq720a", "tq720a_single", vga_dual);
    if (handle == nullptr) return nullptr;
    show(wall(2500.0));
    error_record error;
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    EXPECT_EQ(next_frame(handle, 0).width, 480u);
    return handle;
  }

  // Frame calls without a time-out until one fails.
  static std::thread banded_frame_calls(tq720_handle* handle) {
    return std::thread([handle] {
      const tq720_frame_t* frame = nullptr;
      while (tq720_get_last_frame(handle, &frame, -1, nullptr)) {
      }
    });
  }
};

TEST_F(dual_frequency_bands_stress, frame_calls_race_stop_unplug_and_destroy_while_bands_run) {
  auto* handle = processing_camera();
  ASSERT_NE(handle, nullptr);
  std::thread frames = banded_frame_calls(handle);
  std::thread unplug([uri = last_uri()] { sim::rack::instance().unplug(uri); });
  tq720_stop(handle, nullptr);
  unplug.join();
  frames.join();
  destroy(handle);

  // Destroyed while it streams, so while its processing thread may be in
  // a frame's bands, against the notice; no call may use the handle while
  // it goes.
  handle = processing_camera();
  ASSERT_NE(handle, nullptr);
  std::thread unplug_while_destroyed([uri = last_uri()] { sim::rack::instance().unplug(uri); });
  destroy(handle);
  unplug_while_destroyed.join();
}

}  // namespace
}  // namespace tessera::testing
