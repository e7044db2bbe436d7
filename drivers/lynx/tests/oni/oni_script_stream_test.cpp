// A stream and the bring-up scripts that change what the board sends: the
// stream's video mode follows the device's modes after a script, a start
// without a mode is refused, and a script and a start from two threads take
// turns.

#include "oni_lynx_fixture.h"

#include <filesystem>
#include <future>
#include <string>

#include "tq/temp_folder.h"

namespace {

using lynx_oni_testing::FirmwareMode;
using lynx_oni_testing::OniLynxTest;

class OniLynxScriptStream : public OniLynxTest
{
protected:
    // A script of its own in the test's folder.
    std::string Script(const std::string& name, const std::string& text) const
    {
        return folder.write(name, text).string();
    }

    // Starts, reads one frame and checks it is described as the board sends
    // it, then stops.
    void ExpectFrame(OniPixelFormat format, int stride, int dataSize)
    {
        ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
        OniFrame* frame = ReadFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->videoMode.pixelFormat, format);
        EXPECT_EQ(frame->width, 1280);
        EXPECT_EQ(frame->height, 800);
        EXPECT_EQ(frame->stride, stride);
        EXPECT_EQ(frame->dataSize, dataSize);
        oniFrameRelease(frame);
        oniStreamStop(stream);
    }

    tq::testing::temp_folder folder{"lynx_oni_scripts"};
};

TEST_F(OniLynxScriptStream, TheStreamTakesTheDevicesModeAfterAScriptChangesTheBitDepth)
{
    auto options = FirmwareMode();
    options.frame_period = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    ASSERT_NO_FATAL_FAILURE(CreateStream());

    ASSERT_EQ(RunScriptAt(Script("eight.txt", "LynxMipiByte, 8\n")), ONI_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectFrame(ONI_PIXEL_FORMAT_GRAY8, 1280, 1'024'000));

    ASSERT_EQ(RunScriptAt(Script("sixteen.txt", "LynxMipiByte, 16\n")), ONI_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectFrame(ONI_PIXEL_FORMAT_GRAY16, 2560, 2'048'000));
}

// With the marker bytes on, the stripping receive mode leaves one line less:
// the device's modes are read again and the stream's mode follows them.
TEST_F(OniLynxScriptStream, TheStreamFollowsTheShorterModeOfTheMarkerBytes)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne(FirmwareMode()));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(lynx_oni_testing::ModeTexts(device), std::vector<std::string>{"203 1280x800@30"});

    ASSERT_EQ(RunScriptAt(Script("markers.txt", "LynxMipiSofEof, 1\n")), ONI_STATUS_OK);
    EXPECT_EQ(lynx_oni_testing::ModeTexts(device), std::vector<std::string>{"203 1280x799@30"});
    OniVideoMode mode{};
    int size = sizeof mode;
    ASSERT_EQ(oniStreamGetProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, &size), ONI_STATUS_OK);
    EXPECT_EQ(mode.resolutionX, 1280);
    EXPECT_EQ(mode.resolutionY, 799);
}

// The ordinary order: open a board in boot mode, create the stream (no mode
// yet), bring the board up, start.
TEST_F(OniLynxScriptStream, AStreamCreatedBeforeTheBringUpTakesTheBoardsMode)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne(sim::lynx_board_options{}));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(RunScript("bringup.txt"), ONI_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectFrame(ONI_PIXEL_FORMAT_GRAY16, 2560, 2'048'000));
}

// A script that loads the firmware and then fails leaves the board running
// but the device without modes: the stream has none to describe its frames.
TEST_F(OniLynxScriptStream, AStartWithoutAVideoModeIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne(sim::lynx_board_options{}));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    const auto firmware = std::filesystem::path(ScriptPath("bringup.txt")).parent_path() / "fw" / "sim.img";
    ASSERT_EQ(RunScriptAt(Script("half.txt", "LoadLynxFW_FilePath, " + firmware.string() + "\nFrobnicate\n")),
              ONI_STATUS_ERROR);
    ASSERT_EQ(boards.front()->mode(), sim::lynx_mode::firmware);

    EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_ERROR);
    EXPECT_EQ(boards.front()->fpga_register(sim::lynx301_model.preview_register), 0);
}

// The script and the start take turns: whichever comes second either runs
// after the first (a start after a script) or is refused as during capture
// (a script after a start); the stream always delivers.
TEST_F(OniLynxScriptStream, AScriptAndAStartOnTwoThreadsTakeTurns)
{
    auto options = FirmwareMode();
    options.frame_period = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOne(options));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    const std::string bringup = ScriptPath("bringup.txt");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto script = std::async(std::launch::async, [&] { return RunScriptAt(bringup); });
        EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
        const OniStatus scripted = script.get();
        EXPECT_TRUE(scripted == ONI_STATUS_OK || scripted == ONI_STATUS_OUT_OF_FLOW) << scripted;
        OniFrame* frame = ReadFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->dataSize, frame->stride * frame->height);
        EXPECT_EQ(frame->dataSize, 2'048'000);
        oniFrameRelease(frame);
        oniStreamStop(stream);
    }
}

}  // namespace
