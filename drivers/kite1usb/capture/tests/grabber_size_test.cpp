/*
 * Tests the frame size query on a simulated board: which geometries are accepted, how often a
 * failed query is retried, and what is reported afterwards. Some tests step a grabber of their own
 * to see single results and states; others go through the sensor control to cover its loop and its
 * log. Faults are injected at the board, or by a board class that throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "capture_fixture.h"

namespace {

// What the board reports, the bit width set on the grabber, and whether the query should succeed.
struct GeometryCase
{
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t bitWidth;
    std::uint32_t dataSize;
    bool accepted;
};

class GrabSizeTest : public CaptureTest, public testing::WithParamInterface<GeometryCase>
{
};

TEST_P(GrabSizeTest, ChecksTheGeometryTheBoardReports)
{
    const GeometryCase c = GetParam();
    PlugKind(sim::kite_kind::kite2);
    board->set_image_size(c.width, c.height);
    board->set_data_size(c.dataSize);
    CGrabberLoopThread grabber(&module, &dialog);
    grabber.SetBitWidth(c.bitWidth);

    // Starting from 1 ensures that the expected values come from the query.
    std::uint32_t w = 1, h = 1, bytes = 1;
    EXPECT_EQ(grabber.GetGrabSize(&w, &h, &bytes), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bytes, c.dataSize);
    }
}

// The cases sit on either side of each limit. 49153 x 1 comes with 98306 bytes, exactly two per
// pixel, so only the side limit can refuse it. At 10 bits, 640 x 480 allows 614400 bytes and
// refuses 614401. 0x80000000 turns negative in the signed cast and is refused like 0.
INSTANTIATE_TEST_SUITE_P(
    Limits, GrabSizeTest,
    testing::Values(GeometryCase{49152, 1, 10, 98304, true}, GeometryCase{49153, 1, 10, 98306, false},
                    GeometryCase{1, 49153, 10, 98306, false}, GeometryCase{640, 0, 10, 1024, false},
                    GeometryCase{640, 480, 10, 614400, true}, GeometryCase{640, 480, 10, 614401, false},
                    GeometryCase{640, 480, 16, 614400, true}, GeometryCase{640, 480, 24, 1228800, true},
                    GeometryCase{640, 480, 24, 1228801, false},
                    // 49152 x 49152 x 4 wraps in 32 bits to a limit below this size.
                    GeometryCase{49152, 49152, 24, 0x7FFFFFFF, true}, GeometryCase{640, 480, 10, 0, false},
                    GeometryCase{640, 480, 10, 0x80000000u, false}));

struct RetryCase
{
    // Failed queries to let happen before the fault is cleared; 12 is never reached, so there the
    // fault stays.
    std::uint32_t failures;
    std::uint32_t endState;
};

class SizeRetryTest : public CaptureTest, public testing::WithParamInterface<RetryCase>
{
};

// Each size query follows its own capture command; the twelfth failure ends
// the sequence.
TEST_P(SizeRetryTest, RetriesTheSizeQueryAfterACaptureCommand)
{
    const RetryCase c = GetParam();
    PlugKind(sim::kite_kind::kite2);
    board->fail_fetch(0x87);
    CGrabberLoopThread grabber(&module, &dialog);

    std::uint32_t retry = 0;
    for (bool start = true; grabber.GetState() != CGrabberLoopThread::kReading; start = false) {
        if (!grabber.StepCaptureSequence(&width, &height, &size, &retry, start)) break;
        // With 11, the fault goes once the eleventh failure has raised the count to 11, and the
        // twelfth query succeeds. With 12, the sequence fails while the count is still 11.
        if (retry == c.failures) board->clear_faults();
    }
    EXPECT_EQ(grabber.GetState(), c.endState);
    // Both cases send twelve captures: the last one is followed by a good query in one and by the
    // final failure in the other.
    EXPECT_EQ(CaptureCommands(0x00), 12u);
}

INSTANTIATE_TEST_SUITE_P(Failures, SizeRetryTest,
                         testing::Values(RetryCase{11, CGrabberLoopThread::kReading},
                                         RetryCase{12, CGrabberLoopThread::kFailed}));

TEST_F(CaptureTest, TwelveFailedSizeQueriesFailTheFrameSize)
{
    PlugKind(sim::kite_kind::kite2);
    board->fail_fetch(0x87);
    EXPECT_FALSE(sensor.GetFrameDataSize(10, &width, &height, &size));
    EXPECT_EQ(Grabber().GetState(), CGrabberLoopThread::kFailed);
    const auto errors = Messages("KiteSensorCtrl");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "GetGrabSize retry out: RetryCount=11"), errors.end());
    // The count reads 11 after twelve failures, because the last failure does not raise it.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to GetFrameDataSize: state=[5] RetryCount=[11]"),
              errors.end());
}

// A second query before the next capture gives what the grabber recorded,
// without a capture command.
TEST_F(CaptureTest, SecondSizeQueryReportsTheRecordedGeometry)
{
    PlugAndQuerySize();
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(size, 614400u);
    // Baseline after the first query; an equal count later shows that the second query sent no
    // capture.
    const std::size_t commands = CaptureCommands(0x00);

    std::uint32_t w = 0, h = 0, bytes = 0;
    ASSERT_TRUE(sensor.GetFrameDataSize(10, &w, &h, &bytes));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(bytes, 614400u);
    EXPECT_EQ(CaptureCommands(0x00), commands);
}

// A board whose transport gives up in the middle of the size query.
class DataSizeThrowingBoard : public CBoardModule
{
public:
    // Throws after the image size has been read, so the query is broken off halfway.
    u32 FPGACmdGetDataSize() override { throw eUSBModuleI2CReadError; }
};

TEST_F(CaptureTest, TransportExceptionIsAFailedSizeQuery)
{
    PlugKind(sim::kite_kind::kite2);
    DataSizeThrowingBoard throwing;
    ASSERT_TRUE(throwing.SelectDevicePath(path));
    CGrabberLoopThread grabber(&throwing, &dialog);

    std::uint32_t w = 1, h = 1, bytes = 1;
    EXPECT_FALSE(grabber.GetGrabSize(&w, &h, &bytes));
    // Only the byte count is sure to be 0 here: width and height were read before the throw.
    EXPECT_EQ(bytes, 0u);
    const auto errors = Messages("KiteSensorCtrl");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to GetGrabSize: USB transfer error"), errors.end());
}

}  // namespace
