// Frame calls, a stop, the disconnection notice, the destruction, and the
// settings, changes and moves of other threads racing on one streaming
// camera: every call ends and nothing is freed twice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Two threads alternate frame calls with property, exposure, frame-rate,
// change and move calls while a third unplugs the module and plugs another.
TEST_F(streaming_stress, settings_changes_and_moves_race_frame_calls_and_an_unplug) {
  auto* handle = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(handle, nullptr);
  const std::string uri = last_uri();
  std::atomic<int> calls{0};
  const auto caller = [&](std::uint32_t there, std::uint32_t back) {
    for (int round = 0; round < 20; ++round) {
      const tq720_frame_t* frame = nullptr;
      tq720_get_last_frame(handle, &frame, 200, nullptr);
      tq720_set_property(handle, 100, 0, nullptr);
      tq720_set_exposure_time(handle, 300, nullptr);
      tq720_set_frame_rate(handle, 15.0f, nullptr);
      tq720_move_configuration_uid(handle, round % 2 == 0 ? there : back, nullptr);
      tq720_set_configuration_uid(handle, round % 2 == 0 ? back : there, nullptr);
      ++calls;
    }
  };
  std::vector<std::thread> callers;
  callers.emplace_back(caller, tq280_movable_twin, tq280_movable);
  callers.emplace_back(caller, tq280_movable, tq280_movable_twin);
  std::thread replug([&] {
    while (calls < 10) std::this_thread::yield();
    sim::rack::instance().unplug(uri);
    sim::rack::instance().plug("tq280");
  });
  for (auto& thread : callers) thread.join();
  replug.join();
  destroy(handle);
}

}  // namespace
}  // namespace tessera
