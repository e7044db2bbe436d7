#include "acquisition/frame_rate_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessera {
namespace {

struct frame {
  std::uint64_t timestamp;  // microseconds
  float limit;
  bool exceeds;
};

// Timestamps 33 333 us apart measure 30.0 frames per second.
TEST(frame_rate_watch, measures_consecutive_frames_and_never_the_first) {
  const std::vector<frame> frames{
      {1000, 0.0f, false},                           // nothing to measure against, even under any limit
      {34333, 31.0f, false},                         // 30.0 per second
      {67666, 29.0f, true},   {67666, 29.0f, true},  // the same timestamp keeps the last measurement
      {134332, 29.0f, false},                        // a frame missed: 15.0 per second
  };
  frame_rate_watch watch;
  for (const frame& f : frames) {
    EXPECT_EQ(watch.exceeds(f.timestamp, f.limit), f.exceeds) << f.timestamp;
  }
  EXPECT_NEAR(watch.measured(), 15.0f, 0.001f);
}

}  // namespace
}  // namespace tessera
