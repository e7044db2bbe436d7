// Frame calls, a stop, the disconnection notice and the destruction racing
// on one streaming camera: every call ends and nothing is freed twice.
#include <gtest/gtest.h>

#include <thread>

#include "streaming_fixture.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;

class streaming_stress : public testing::streaming_fixture {};

TEST_F(streaming_stress, stop_unplug_and_destroy_race_frame_calls) {
  for (int round = 0; round < 3; ++round) {
    auto* handle = streaming_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    const std::string uri = last_uri();
    std::thread frames([handle] {
      const tq720_frame_t* frame = nullptr;
      // Ends once the stop or the unplug took the stream away.
      while (tq720_get_last_frame(handle, &frame, -1, nullptr)) {
      }
    });
    std::thread unplug([uri] { sim::rack::instance().unplug(uri); });
    tq720_stop(handle, nullptr);
    unplug.join();
    frames.join();
    destroy(handle);
  }
}

}  // namespace
}  // namespace tessera
