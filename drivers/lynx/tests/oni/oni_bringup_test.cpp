#include "oni_lynx_fixture.h"

#include <cstring>
#include <fstream>

#include "../firmware_image.h"
#include "tq/temp_folder.h"

namespace {

using lynx_oni_testing::ModeTexts;
using oniutil_testing::StartOpenNI;
using lynx_oni_testing::OniLynxTest;

// Mismatches of a 16-bit frame against the board's pattern for frame f:
// sample (x, y) is (x + y * width + f) mod 2^16, little-endian.
std::size_t PatternMismatches(const OniFrame& frame, std::uint32_t f)
{
    std::size_t mismatches = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(frame.data);
    const auto samples = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    for (std::size_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (sample != ((i + f) & 0xFFFF)) ++mismatches;
    }
    return mismatches;
}

// A board in boot mode, brought up by its bring-up script through OpenNI2:
// in place, or leaving the bus and coming back under its path after the
// download while the device stays open.
class OniLynxBringup : public OniLynxTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(OniLynxBringup, ScriptLoadsTheFirmwareAndTheBoardStreamsItsPattern)
{
    sim::lynx_board_options bootMode;
    bootMode.reenumerate = GetParam();
    const std::string path = Plug(bootMode);
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_NO_FATAL_FAILURE(ListenForDevices());
    ASSERT_EQ(oniDeviceOpen(path.c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
    EXPECT_TRUE(ModeTexts(device).empty());

    ASSERT_EQ(RunScript("bringup.txt"), ONI_STATUS_OK) << oniGetExtendedError();
    const auto& board = *boards.front();
    EXPECT_EQ(board.load_memory(), lynx_testing::LoadMemoryOf(lynx_testing::Firmware()));
    EXPECT_EQ(board.entry_address(), 0x40000000u);
    if (GetParam()) {
        ASSERT_TRUE(WaitForEvent(disconnected, 1));
        ASSERT_TRUE(WaitForEvent(connected, 1));
        std::lock_guard hold(eventLock);
        EXPECT_EQ(disconnected, std::vector<std::string>{path});
        EXPECT_EQ(connected, std::vector<std::string>{path});
    }
    EXPECT_EQ(ModeTexts(device), std::vector<std::string>{"203 1280x800@30"});

    ASSERT_NO_FATAL_FAILURE(CreateStream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK);
    int lastIndex = -1;
    std::uint32_t lastF = 0;
    for (int n = 0; n < 5; ++n) {
        OniFrame* frame = ReadFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->dataSize, 1280 * 800 * 2);
        std::uint16_t first = 0;
        std::memcpy(&first, frame->data, sizeof first);
        // The board counts frames since plug; only its low 16 bits show.
        const std::uint32_t f = first;
        EXPECT_EQ(PatternMismatches(*frame, f), 0u) << "frame " << frame->frameIndex;
        EXPECT_GT(frame->frameIndex, lastIndex);
        if (n > 0) {
            EXPECT_NE(f, lastF);
        }
        lastIndex = frame->frameIndex;
        lastF = f;
        oniFrameRelease(frame);
    }
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndReenumerated, OniLynxBringup, ::testing::Bool());

// A board in boot mode has no video modes and sends nothing: a stream
// started before the bring-up script fails and says what to run; once the
// script ran, a stream starts.
TEST_F(OniLynxTest, AStreamStartedInBootModeNamesTheBringUpScript)
{
    ASSERT_NO_FATAL_FAILURE(OpenOne(sim::lynx_board_options{}));
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    EXPECT_NE(oniStreamStart(stream), ONI_STATUS_OK);
    EXPECT_NE(std::strstr(oniGetExtendedError(),
                          "LYNXDevice: The board has no video modes: it stays in boot mode until its bring-up script "
                          "runs (DEVICE_PROPERTY_LOAD_CONFIG_FILE, or lynx_bringup --script <script>)\n"),
              nullptr)
        << oniGetExtendedError();
    oniStreamDestroy(stream);
    stream = nullptr;

    ASSERT_EQ(RunScript("bringup.txt"), ONI_STATUS_OK) << oniGetExtendedError();
    ASSERT_NO_FATAL_FAILURE(CreateStream());
    EXPECT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << oniGetExtendedError();
    oniStreamStop(stream);
}

// A script that stops tells the application why, in OpenNI2's extended
// error: the line, its text and what failed.
TEST_F(OniLynxTest, AFailedScriptNamesItsLineAndReason)
{
    struct Case
    {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"Wait, 1\nNoSuchCommand, 1, 2\n", "line 2 (NoSuchCommand, 1, 2): Commands not supported"},
        {"// a comment\nWait, x\n", "line 2 (Wait, x): AutoTestCmdWait() failed"},
        {"LoadReginfo_FilePath, missing.csv\n", "line 1 (LoadReginfo_FilePath, missing.csv): AutoTestCmdLoadReginfo() failed"},
    };
    ASSERT_NO_FATAL_FAILURE(OpenOne());
    const tq::testing::temp_folder folder("lynx_failed_script");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string path = (folder / "script.txt").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.script;
        const char* name = path.c_str();
        EXPECT_NE(oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &name, sizeof name), ONI_STATUS_OK);
        EXPECT_NE(std::strstr(oniGetExtendedError(), c.reason), nullptr) << oniGetExtendedError();
    }
}

}  // namespace
