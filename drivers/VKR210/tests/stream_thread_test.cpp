#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "stream_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

using StreamThreadTest = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, StreamThreadTest, ::testing::ValuesIn(kBoards), BoardName);

// Start and stop over and over while another thread reads and sets stream
// properties and updates the image-processing entry, and the capture and
// callback threads deliver frames: every frame comes back intact.
TEST_P(StreamThreadTest, StartStopLoopsWithPropertyCallsFromAnotherThread)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    const std::string library = TestIspLibrary();
    char context[4] = {};
    ImageProcParam isp{1, library.c_str(), "vkr_test_isp_copy", context, sizeof(context)};
    ASSERT_EQ(rig.Set(STREAM_PROPERTY_IMAGE_PROC, isp), ONI_STATUS_OK);
    ASSERT_EQ(rig.Set(ONI_STREAM_PROPERTY_VIDEO_MODE, OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, 640, 480, 30}),
              ONI_STATUS_OK);

    // Joined on every way out of the test, a failed assertion included.
    std::jthread caller([&](std::stop_token stop) {
        std::uint8_t enable = 0;
        while (!stop.stop_requested()) {
            std::int32_t value = 0;
            rig.Get(ONI_STREAM_PROPERTY_STRIDE, value);
            rig.Get(STREAM_PROPERTY_COLOR_ORDER, value);
            rig.Get(STREAM_PROPERTY_SENSOR_BIT_DEPTH, value);
            std::uint32_t mode = 0;
            rig.Get(STREAM_PROPERTY_RECEIVE_FRAME_MODE, mode);
            rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{1});
            ValidIndexList list{};
            list.indexType = 0x1301;
            rig.Get(STREAM_PROPERTY_VALID_INDEX, list);
            isp.enable = enable ^= 1;
            rig.Set(STREAM_PROPERTY_IMAGE_PROC, isp);
        }
    });
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(rig.Start(), ONI_STATUS_OK) << round;
        EXPECT_TRUE(rig.WaitForFrames(2)) << round;
        rig.Stream().stop();
    }
    caller.request_stop();
    caller.join();
    EXPECT_EQ(rig.Services().GuardViolations(), 0);
    EXPECT_EQ(rig.Services().Outstanding(), 0);
}

// A stop while the capture thread waits for a frame that never comes ends
// without waiting out the reception time-out, and the stream starts again.
TEST_P(StreamThreadTest, StopWakesACaptureThreadWaitingForAFrame)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    ASSERT_TRUE(rig.WaitForFrames(1));
    rig.Access().Board().set_frame_rate(0.001);  // the next frame in about 17 minutes
    rig.Stream().stop();
    EXPECT_FALSE(rig.Stream().IsCapturing());
    rig.Access().Board().set_frame_rate(30.0);
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    EXPECT_TRUE(rig.WaitForFrames(1));
    rig.Stream().stop();
    EXPECT_EQ(rig.Services().Outstanding(), 0);
}

}  // namespace
}  // namespace vkr_test
