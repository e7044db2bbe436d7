#include "oni_lynx_fixture.h"

#include <cstring>

namespace {

using lynx_oni_testing::OniLynxTest;
using lynx_oni_testing::FirmwareMode;

TEST_F(OniLynxTest, ReceiveFrameModeAndVideoModeRefusals)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    EXPECT_EQ(SetInt(STREAM_PROPERTY_RECEIVE_FRAME_MODE, 2), ONI_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SetInt(STREAM_PROPERTY_RECEIVE_FRAME_MODE, 1), ONI_STATUS_OK);
    const OniVideoMode undefined{ONI_PIXEL_FORMAT_GRAY16, 0, 0, 0};
    EXPECT_EQ(oniStreamSetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &undefined, sizeof undefined),
              ONI_STATUS_BAD_PARAMETER);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    EXPECT_EQ(SetInt(STREAM_PROPERTY_RECEIVE_FRAME_MODE, 3), ONI_STATUS_OUT_OF_FLOW);
}

// The start waits for its grabber thread to run; a clock far faster than the
// machine does not shorten that wait below its time in real time.
TEST_F(OniLynxTest, StartUnderAClockFarFasterThanItsThreads)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    const tq::clock::scoped_scale flatOut(1e-9);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << oniGetExtendedError();
}

// Markers kept: the frame carries both markers behind the image.
TEST_F(OniLynxTest, FramesKeepTheMarkersInReceiveMode1)
{
    auto options = FirmwareMode();
    options.markers = true;
    options.frame_period = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    // The board's markers reach the driver through its script.
    ASSERT_EQ(RunScript("markers.txt"), ONI_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(SetInt(STREAM_PROPERTY_RECEIVE_FRAME_MODE, 1), ONI_STATUS_OK);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->dataSize, 2'048'016);
    EXPECT_EQ(std::memcmp(frame->data, sim::lynx_start_marker.data(), 8), 0);
    oniFrameRelease(frame);
}

// LYNX100 at 12 bits: the joined mode puts two samples into one pixel.
TEST_F(OniLynxTest, JoinedModeRepacksTwoSamples)
{
    auto options = FirmwareMode(sim::lynx100_model);
    options.bit_depth_code = 4;
    options.frame_period = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    const OniVideoMode joined{static_cast<OniPixelFormat>(206), 640, 800, 0};  // period 0: rate 0
    ASSERT_EQ(oniStreamSetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &joined, sizeof joined), ONI_STATUS_OK);
    int bits = 0;
    int size = sizeof bits;
    ASSERT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_SENSOR_BIT_DEPTH, &bits, &size), ONI_STATUS_OK);
    EXPECT_EQ(bits, 24);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    std::uint32_t first = 0;
    std::memcpy(&first, frame->data, sizeof first);
    // Samples (0, 0) and (1, 0) of board frame f are f and f + 1.
    const std::uint32_t f = first >> 12;
    EXPECT_EQ(first, (f << 12) | ((f + 1) & 0xFFF));
    EXPECT_EQ(frame->dataSize, 640 * 800 * 4);
    oniFrameRelease(frame);
}

// The frames grow behind the stream's back (a register write raises the bit
// depth): OpenNI2's buffers would be too small, so the start is refused and
// preview stays off. A script makes the stream probe again, and it starts.
TEST_F(OniLynxTest, LargerFramesAreRefusedUntilAScriptRuns)
{
    auto options = FirmwareMode();
    options.bit_depth_code = 2;  // 8 bits
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    oniStreamStop(stream);
    const std::uint8_t sixteenBits = 6 << 2;
    RegisterWriteParam write{0x20, sim::lynx301_model.bit_depth_register, &sixteenBits, 1, 0};
    ASSERT_EQ(oniDeviceInvoke(device, REGISTER_WRITE, &write, sizeof write), ONI_STATUS_OK);
    EXPECT_NE(oniStreamStart(stream), ONI_STATUS_OK);
    EXPECT_EQ(boards.front()->fpga_register(sim::lynx301_model.preview_register), 0);

    // The script's 16 bits are the stream's new mode, without being set.
    ASSERT_EQ(RunScript("bringup.txt"), ONI_STATUS_OK);
    OniVideoMode mode{};
    int size = sizeof mode;
    ASSERT_EQ(oniStreamGetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, &size), ONI_STATUS_OK);
    EXPECT_EQ(mode.pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->dataSize, 1280 * 800 * 2);
    oniFrameRelease(frame);
}

// Unplugged mid-stream: reported, and stop and close return.
TEST_F(OniLynxTest, UnplugMidStreamAndReplug)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_NO_FATAL_FAILURE(ListenForDevices());
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    OniFrame* frame = ReadFrame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
    const std::string path = tq::usb::sim_bus::instance().plugged().front();
    tq::usb::sim_bus::instance().unplug(path);
    ASSERT_TRUE(WaitForEvent(disconnected, 1));
    EXPECT_EQ(disconnected.front(), path);
    oniStreamDestroy(stream);
    stream = nullptr;
    oniDeviceClose(device);
    device = nullptr;

    // Back under the same path, in boot mode: no video modes yet.
    tq::usb::sim_bus::instance().plug(boards.front());
    ASSERT_TRUE(WaitForEvent(connected, 1));
    EXPECT_EQ(connected.back(), path);
    ASSERT_EQ(oniDeviceOpen(path.c_str(), &device), ONI_STATUS_OK);
    const OniSensorInfo* sensor = oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR);
    EXPECT_TRUE(sensor == nullptr || sensor->numSupportedVideoModes == 0);
}

}  // namespace

namespace {

// Gain in user units after the bring-up script, written to the sensor
// registers gain.conf names; the record's size and pointer are checked.
TEST_F(OniLynxTest, GainThroughTheStreamWritesTheSensor)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    ASSERT_EQ(RunScript("bringup.txt"), ONI_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ExposureValueParam gain{};
    gain.value = 6.0;
    ASSERT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_GAIN, &gain, sizeof gain), ONI_STATUS_OK);
    EXPECT_NE(boards.front()->sensor_register(0x3009) + boards.front()->sensor_register(0x300A), 0);
    ExposureValueParam read{};
    int size = sizeof read;
    ASSERT_EQ(oniStreamGetProperty(stream, STREAM_PROPERTY_GAIN, &read, &size), ONI_STATUS_OK);
    EXPECT_NEAR(read.value, 6.0, 0.1);
    EXPECT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_GAIN, &gain, 8), ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(oniStreamSetProperty(stream, STREAM_PROPERTY_GAIN, nullptr, sizeof gain), ONI_STATUS_BAD_PARAMETER);
}

}  // namespace
