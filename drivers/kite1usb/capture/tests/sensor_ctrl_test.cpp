#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "capture_fixture.h"
#include "kite1usb/KiteBoardAccessIF.h"

namespace {

// The board access as the power-on sequence sees it: the icf run succeeds.
class SucceedingBoardAccess : public KiteBoardAccessIF
{
public:
    bool RunMacro(const std::string&, bool) override { return true; }
};

// A powered KITE2 whose grabber thread delivered a frame.
class MonitorTest : public CaptureTest
{
protected:
    void StartGrabbing()
    {
        PlugKind(sim::kite_kind::kite2);
        sensor.SetIcfPath("sim_mipi.icf");
        ASSERT_TRUE(sensor.StartMonitor(&access));
        EXPECT_TRUE(sensor.HasPowerCtrl());
        ASSERT_TRUE(sensor.GetFrameDataSize(10, &width, &height, &size));
        services.SetRequiredFrameSize(static_cast<int>(size));
        ASSERT_TRUE(sensor.StartGrabberThread(services.Services(), event));
        OniFrame* frame = NextFrame();
        ASSERT_NE(frame, nullptr);
        services.Services().releaseFrame(frame);
    }

    SucceedingBoardAccess access;
};

TEST_F(MonitorTest, StopMonitorTwiceEndsTheGrabberOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartGrabbing());
    EXPECT_TRUE(sensor.StopMonitor());
    EXPECT_EQ(sensor.GetGrabber(), nullptr);
    EXPECT_FALSE(sensor.HasPowerCtrl());
    EXPECT_EQ(services.Outstanding(), 0);
    EXPECT_TRUE(sensor.StopMonitor());
    EXPECT_EQ(sensor.GetMonitorState(false), 0u);
}

// Once the state reads back as idle, the grabber and its thread are still
// there; stopping ends them, so the next run starts with a grabber of its own.
TEST_F(MonitorTest, StopMonitorEndsTheGrabberAlsoWhenIdle)
{
    ASSERT_NO_FATAL_FAILURE(StartGrabbing());
    ASSERT_EQ(sensor.GetMonitorState(false), 0u);

    EXPECT_TRUE(sensor.StopMonitor());
    EXPECT_EQ(sensor.GetGrabber(), nullptr);
    EXPECT_EQ(services.Outstanding(), 0);
}

// While the board sends nothing the grabber waits in its bulk read (up to
// 10 s); the board's other calls go on meanwhile. The clock runs at real
// speed, so such a wait would stand out whatever the machine's load.
TEST_F(MonitorTest, BoardCallsGoOnWhileTheGrabberWaitsForAFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartGrabbing());
    const tq::clock::scoped_scale realTime{1.0};
    board->set_frame_rate(1e-6);
    // Calls for a while, past the grabber's settling waits into its read.
    const auto begin = tq::clock::now();
    while (tq::clock::now() - begin < std::chrono::milliseconds(200)) {
        const auto start = tq::clock::now();
        std::uint8_t status = 0;
        EXPECT_TRUE(module.StatusRead(&status));
        if (tq::clock::now() - start >= std::chrono::seconds(5)) {
            ADD_FAILURE() << "a call waited behind the grabber's bulk read";
            break;
        }
    }
    board->set_frame_rate(30.0);
}

TEST_F(CaptureTest, FailedPowerOnStopsTheMonitor)
{
    PlugKind(sim::kite_kind::kite2);
    sensor.SetIcfPath("not_an_icf.txt");
    EXPECT_FALSE(sensor.StartMonitor(nullptr));
    EXPECT_FALSE(sensor.HasPowerCtrl());
    EXPECT_EQ(sensor.GetMonitorState(false), 0u);
}

}  // namespace
