#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "patcher_fixture.h"

namespace tessera {
namespace {

// The control thread moves between two modes while the collector's thread
// stamps parts of whichever mode the sensor streams: every part carries the
// settings of its own mode, never those prepared for the next one.
class configuration_patcher_threads : public testing::patcher_fixture {
 protected:
  // Real time for the ready wait: the reading thread must get its part in
  // before 2000 ms pass, however slowly a sanitizer runs it.
  tq::clock::scoped_scale real_time_{1.0};
};

TEST_F(configuration_patcher_threads, parts_carry_their_own_modes_settings_across_moves) {
  modes_[first_uid].user_frame_rate = 30.0f;
  modes_[second_uid].user_frame_rate = 15.0f;
  const std::map<std::uint32_t, float> rate_of{{first_uid, 30.0f}, {second_uid, 15.0f}};
  std::atomic<std::uint32_t> streaming_uid{configuration_patcher::no_uid};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  const auto stamp = patcher_->make_meta_data_extension_callback();
  std::thread collector([&] {
    while (!done) {
      const std::uint32_t uid = streaming_uid;
      const meta_data_extension extension = stamp(uid);
      if (uid != configuration_patcher::no_uid && extension.frame_rate != rate_of.at(uid)) ++wrong;
    }
  });
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t next = round % 2 == 0 ? first_uid : second_uid;
    EXPECT_EQ(patcher_->reset_for_mode(next, true), 0) << round;
    EXPECT_TRUE(patcher_->make_patch_configuration_action(next)()) << round;
    streaming_uid = next;
    EXPECT_EQ(patcher_->wait_device_ready(), 0) << round;
    // Woken by the first part of the new mode, the setter writes to it.
    EXPECT_EQ(patcher_->set_exposure_time(1000, false), 0) << round;
    if (HasFailure()) break;  // the collector still has to be joined
  }
  done = true;
  collector.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tessera
