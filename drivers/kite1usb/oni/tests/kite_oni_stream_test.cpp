// The KITE image stream through the real OpenNI2: frame geometry and buffer
// size, gain and exposure records, restarts and an unplug mid-stream.

#include <gmock/gmock.h>

#include "kite_oni_fixture.h"
#include "source_paths.h"

namespace kite_oni_testing {
namespace {

using KiteOniStreamTest = KiteOniTest;

struct GeometryCase
{
    const char* name;
    const char* icf;
    std::uint32_t dataSize;
    int bufferSize;
    int width;
    int stride;
};

// The buffer is the data size raised to whole 1024-byte blocks; 20-bit
// pixels take two words each.
TEST_F(KiteOniStreamTest, FramesCarryTheBoardsGeometry)
{
    const std::string wideIcf = std::string(KITE_ICF_FIXTURES) + "/wide.icf";
    const GeometryCase cases[] = {
        {"whole blocks", kMipiIcf, 614400, 614400, 640, 1280},
        {"one byte over", wideIcf.c_str(), 614401, 615424, 1280, 2560},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::kite_board_options options;
        options.data_size = c.dataSize;
        ASSERT_NO_FATAL_FAILURE(OpenStreaming(c.icf, options));
        ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
        OniFrame* frame = ReadFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->dataSize, c.bufferSize);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, 480);
        EXPECT_EQ(frame->stride, c.stride);
        EXPECT_EQ(frame->sensorType, ONI_SENSOR_COLOR);
        oniFrameRelease(frame);
        TearDown();
        stream = nullptr;
        device = nullptr;
    }
}

TEST_F(KiteOniStreamTest, GainAndExposureRecordsAreChecked)
{
    ASSERT_NO_FATAL_FAILURE(OpenStreaming(kMipiIcf));
    ExposureValueParam param{};
    int size = sizeof(param);
    ASSERT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN_MAX, &param, &size), ONI_STATUS_OK);
    const double maximum = param.value;
    param.value = maximum;
    ASSERT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_GAIN, &param, sizeof(param)), ONI_STATUS_OK);
    param.value = 0;
    ASSERT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN, &param, &size), ONI_STATUS_OK);
    EXPECT_DOUBLE_EQ(param.value, maximum);

    param.index = 4;
    EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN, &param, &size), ONI_STATUS_BAD_PARAMETER);
    param.index = 0;
    param.channel = 4;
    EXPECT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_EXPOSURE, &param, sizeof(param)), ONI_STATUS_BAD_PARAMETER);
    size = 16;
    EXPECT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN, &param, &size), ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_GAIN_MIN, &param, sizeof(param)), ONI_STATUS_NOT_SUPPORTED);

    OniVideoMode mode{};
    size = sizeof(mode);
    EXPECT_EQ(oniStreamGetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, &size), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(oniStreamIsPropertySupported(stream, ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES));
    EXPECT_TRUE(oniStreamIsPropertySupported(stream, STREAM_PROPERTY_GAIN_MIN));
    EXPECT_FALSE(oniStreamIsPropertySupported(stream, STREAM_PROPERTY_FOCUS));
}

// OpenNI2 keeps only a stream's newest frame, so on a loaded host the frame
// read may come after the first; its time stamp is then still at most the
// project time since the start.
TEST_F(KiteOniStreamTest, TimestampsStartAtZeroAndContinueAfterARestart)
{
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    ASSERT_NO_FATAL_FAILURE(OpenStreaming(kMipiIcf));
    const auto started = tq::clock::now();
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* first = ReadFrame();
    const auto sinceStart = static_cast<std::uint64_t>(duration_cast<microseconds>(tq::clock::now() - started).count());
    ASSERT_NE(first, nullptr);
    const std::uint64_t firstTimestamp = first->timestamp;
    EXPECT_LE(firstTimestamp, sinceStart);
    oniFrameRelease(first);
    oniStreamStop(stream);

    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* later = ReadFrame();
    ASSERT_NE(later, nullptr);
    EXPECT_GT(later->timestamp, firstTimestamp);
    oniFrameRelease(later);
}

// OpenNI2 answers a second start of a started stream itself; the stream
// goes on delivering.
TEST_F(KiteOniStreamTest, ASecondStartLeavesTheStreamRunning)
{
    ASSERT_NO_FATAL_FAILURE(OpenStreaming(kMipiIcf));
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
}

TEST_F(KiteOniStreamTest, LoadingAnIcfDuringCaptureIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(OpenStreaming(kMipiIcf));
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    boards[0]->board->set_sensor_register(0x3004, 0x77);
    EXPECT_EQ(LoadIcf(kMipiIcf), ONI_STATUS_OUT_OF_FLOW);
    EXPECT_THAT(ExtendedError(), ::testing::HasSubstr("KiteDevice: Couldn't load icf file during capture"));
    EXPECT_EQ(boards[0]->board->sensor_register(0x3004), 0x77);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
}

// The grabber ends on the failed read; stop, destroy and close still return
// and every frame goes back to OpenNI2.
TEST_F(KiteOniStreamTest, AnUnplugMidStreamEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(OpenStreaming(kMipiIcf));
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
    boards.clear();
    oniStreamStop(stream);
    oniStreamDestroy(stream);
    stream = nullptr;
    oniDeviceClose(device);
    device = nullptr;
}

}  // namespace
}  // namespace kite_oni_testing
