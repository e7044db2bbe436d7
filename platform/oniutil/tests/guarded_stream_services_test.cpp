/*
 * Exercises the guarded stream services through the same wrapper calls a stream makes. One test
 * follows frames from acquisition to last release and reads the counters in between, the other
 * covers refused acquisitions.
 */
#include "oniutil_testing/guarded_stream_services.h"

#include <gtest/gtest.h>

#include <cstring>

namespace oniutil::testing {
namespace {

// Frames of the required size; writing inside it is fine, one byte past it
// counts as a violation once the last reference goes.
TEST(GuardedStreamServicesTest, FramesOfTheRequiredSizeWithGuardsCheckedOnLastRelease) {
  GuardedStreamServices fake;
  fake.SetRequiredFrameSize(100);
  auto& services = fake.Services();
  EXPECT_EQ(services.getDefaultRequiredFrameSize(), 100);

  OniFrame* inside = services.acquireFrame();
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->dataSize, 100);
  std::memset(inside->data, 0x11, 100);
  services.releaseFrame(inside);

  OniFrame* past = services.acquireFrame();
  services.addFrameRef(past);
  // Index 100 is the first guard byte of a 100-byte frame. The extra reference taken above means
  // the first release leaves the frame outstanding and unchecked, and the second one counts the
  // violation.
  static_cast<unsigned char*>(past->data)[100] = 0;
  services.releaseFrame(past);
  EXPECT_EQ(fake.Outstanding(), 1) << "one reference still held";
  EXPECT_EQ(fake.GuardViolations(), 0);
  services.releaseFrame(past);
  EXPECT_EQ(fake.Outstanding(), 0);
  EXPECT_EQ(fake.GuardViolations(), 1);
  EXPECT_EQ(fake.Acquired(), 2);
}

TEST(GuardedStreamServicesTest, RefusedAcquisitionsGiveNoFrame) {
  GuardedStreamServices fake;
  fake.SetRequiredFrameSize(8);
  // One refusal is used up by the first call, so the second gets a frame and Acquired counts just
  // that one.
  fake.RefuseAcquisitions(1);
  EXPECT_EQ(fake.Services().acquireFrame(), nullptr);
  OniFrame* frame = fake.Services().acquireFrame();
  ASSERT_NE(frame, nullptr);
  fake.Services().releaseFrame(frame);
  EXPECT_EQ(fake.Acquired(), 1);
}

}  // namespace
}  // namespace oniutil::testing
