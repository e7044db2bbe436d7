#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "tq/usb/sim_bus.h"

namespace {

constexpr const char* kMask = "KiteSensorCtrl";

// The next read of the board's bulk pipe moves nothing until its time-out.
void TimeOutNextBulkRead(const std::string& path)
{
    tq::usb::fault timeout;
    timeout.match.device = path;
    timeout.match.kind = tq::usb::transfer_kind::bulk_in;
    timeout.action = tq::usb::fault_action::timeout;
    tq::usb::sim_bus::instance().faults().add(timeout);
}

bool Logged(const std::vector<std::string>& messages, const std::string& text)
{
    return std::count(messages.begin(), messages.end(), text) == 1;
}

TEST_F(CaptureTest, FrameCounterWrapsBeforeTheSignBit)
{
    PlugAndQuerySize();
    Grabber().SetFrameCounter(0x7FFFFFFF);

    std::vector<int> indices;
    for (int frame = 0; frame < 2; ++frame) {
        if (frame > 0) {
            ASSERT_TRUE(sensor.GetFrameDataSize(10, &width, &height, &size));
        }
        ASSERT_TRUE(Grabber().ReadFrame(services.Services(), event));
        OniFrame* taken = Grabber().TakeLatestFrame();
        ASSERT_NE(taken, nullptr);
        indices.push_back(taken->frameIndex);
        services.Services().releaseFrame(taken);
    }
    EXPECT_EQ(indices, (std::vector<int>{0x7FFFFFFF, 0}));
    EXPECT_TRUE(event.is_set());
}

// Two frames read before the stream takes one: only the second is handed
// over, and the first one's buffer is reused for the next read instead of
// being delivered late.
TEST_F(CaptureTest, OnlyTheNewestOfTwoFramesIsDelivered)
{
    PlugAndQuerySize();
    ASSERT_TRUE(Grabber().ReadFrame(services.Services(), event));
    ASSERT_TRUE(sensor.GetFrameDataSize(10, &width, &height, &size));
    ASSERT_TRUE(Grabber().ReadFrame(services.Services(), event));

    OniFrame* newest = Grabber().TakeLatestFrame();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->frameIndex, 1);
    EXPECT_EQ(Grabber().TakeLatestFrame(), nullptr);
    OniFrame* reused = Grabber().GetEmptyFrameBuffer(services.Services());
    EXPECT_EQ(services.Acquired(), 2);
    services.Services().releaseFrame(reused);
    services.Services().releaseFrame(newest);
    EXPECT_EQ(services.Outstanding(), 0);
}

TEST_F(CaptureTest, TimeoutEndsTheThreadAndEveryFrameGoesBack)
{
    PlugAndQuerySize();
    TimeOutNextBulkRead(path);

    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
    EXPECT_TRUE(Eventually([&] { return !Grabber().IsRunning(); }));
    EXPECT_TRUE(sensor.StopGrabberThread());

    EXPECT_EQ(Grabber().GetState(), CGrabberLoopThread::kReading);
    EXPECT_EQ(services.Outstanding(), 0);
    EXPECT_EQ(services.Acquired(), 1);
    EXPECT_TRUE(Logged(Messages(kMask), "Failed to BulkRead: Bulk transfer timeout: transSize=[614400]"));
    EXPECT_TRUE(Logged(Messages(kMask), "Grabber thread end"));
}

// A grabber that ended on its own starts again; a running one does not.
TEST_F(CaptureTest, GrabberStartsAgainAfterItEndedOnItsOwn)
{
    PlugAndQuerySize();
    TimeOutNextBulkRead(path);
    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
    ASSERT_TRUE(Eventually([&] { return !Grabber().IsRunning(); }));

    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
    EXPECT_FALSE(sensor.StartGrabberThread(services.Services(), event));
    OniFrame* frame = NextFrame();
    ASSERT_NE(frame, nullptr);
    services.Services().releaseFrame(frame);
    EXPECT_TRUE(sensor.StopGrabberThread());
    EXPECT_EQ(services.Outstanding(), 0);
}

// The board's own counter counts the short frame, the frame index does not:
// every frame after the drop is one behind, and the stream went on.
TEST_F(CaptureTest, ShortReadDropsThatFrameAndCaptureGoesOn)
{
    PlugAndQuerySize();
    board->short_frame(1024, 2);
    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));

    OniFrame* frame = nullptr;
    while ((frame = NextFrame()) != nullptr && frame->frameIndex < 3) services.Services().releaseFrame(frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(BoardCounter(frame), static_cast<std::uint32_t>(frame->frameIndex) + 1);
    services.Services().releaseFrame(frame);
    EXPECT_TRUE(sensor.StopGrabberThread());

    EXPECT_TRUE(Logged(Messages(kMask), "Failed to BulkRead: Short transfer, frame dropped: transSize=[614400]"));
    EXPECT_EQ(services.Outstanding(), 0);
    EXPECT_EQ(services.GuardViolations(), 0);
}

// A frame the board reports larger than the stream's buffers (after a size
// query the stream did not size for) is never read.
TEST_F(CaptureTest, FrameLargerThanTheBufferIsRefusedBeforeTheRead)
{
    PlugAndQuerySize();
    services.SetRequiredFrameSize(614400 - 1024);
    const std::uint64_t framesBefore = board->frames_sent();

    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
    EXPECT_TRUE(Eventually([&] { return !Grabber().IsRunning(); }));
    EXPECT_TRUE(sensor.StopGrabberThread());

    EXPECT_EQ(Grabber().GetState(), CGrabberLoopThread::kFailed);
    EXPECT_EQ(board->frames_sent(), framesBefore);
    EXPECT_EQ(services.Outstanding(), 0);
    EXPECT_EQ(services.GuardViolations(), 0);
    EXPECT_TRUE(Logged(Messages(kMask), "Frame size exceeds buffer: size=[614400] buffer=[613376]"));
}

TEST_F(CaptureTest, PauseAndRestartInHbusb30Mode)
{
    PlugAndQuerySize(sim::kite_kind::kite3);
    ASSERT_TRUE(Grabber().IsHbusb30Mode());
    ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
    OniFrame* frame = NextFrame();
    ASSERT_NE(frame, nullptr);
    services.Services().releaseFrame(frame);

    board->clear_events();
    module.SetMonitorEnable(0);
    ASSERT_TRUE(Eventually([&] { return Grabber().GetState() == CGrabberLoopThread::kPaused; }));
    EXPECT_EQ(CaptureCommands(0x21), 1u);
    EXPECT_EQ(CaptureCommands(0x22), 1u);
    EXPECT_EQ(Grabber().GetFrameCounter(), 0u);
    EXPECT_EQ(dialog.GetCapturing(), 0);
    // A frame read before the pause is no frame after the return.
    if (OniFrame* before = Grabber().TakeLatestFrame()) services.Services().releaseFrame(before);
    event.reset();

    board->clear_events();
    module.SetMonitorEnable(1);
    frame = NextFrame();
    ASSERT_NE(frame, nullptr);
    services.Services().releaseFrame(frame);
    EXPECT_TRUE(sensor.StopGrabberThread());

    // The first frame after the return starts the capture again.
    EXPECT_EQ(CaptureCommands(0x20), 1u);
    EXPECT_EQ(dialog.GetCapturing(), 1);
    EXPECT_TRUE(Logged(Messages(kMask), "Grabber thread: Pause"));
    EXPECT_TRUE(Logged(Messages(kMask), "Grabber thread: Restart"));
    EXPECT_EQ(services.Outstanding(), 0);
}

}  // namespace
