/*
 * Runs a stream on each simulated board and checks the frames it delivers: their size, content,
 * index and timestamp, with and without an image processing plug-in. A test builds a StreamRig,
 * sets the receive mode and, where needed, the output mode and plug-in, then starts the stream,
 * waits for some frames and stops it. The order counts, because the frame size is measured around
 * the start, and a plug-in enabled later has to fit the frames already sized. Frames and service
 * counters are examined after the stop, when no more frames arrive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "stream_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

constexpr int kGray16 = ONI_PIXEL_FORMAT_GRAY16;
constexpr int kGray8 = ONI_PIXEL_FORMAT_GRAY8;

// Reads the first pixel as a 16-bit word; memcpy avoids an unaligned access to the byte buffer. In
// unprocessed frames that pixel is expected to equal the frame index, which lets a test tell a raw
// frame from a processed one.
std::uint16_t FirstWord(const DeliveredFrame& frame)
{
    std::uint16_t word = 0;
    std::memcpy(&word, frame.head.data(), sizeof(word));
    return word;
}

// Sets the plug-in's library, function and context in a single property. With enable false the
// plug-in is registered but switched off, and a second call can turn it on while the stream runs.
OniStatus RegisterIsp(StreamRig& rig, const char* function, bool enable)
{
    // Static, so the pointer handed over in the parameter stays valid after this function returns.
    static char context[4] = {};
    const std::string library = TestIspLibrary();
    ImageProcParam param{};
    param.enable = enable ? 1 : 0;
    param.library = library.c_str();
    param.function = function;
    param.context = context;
    param.contextSize = sizeof(context);
    return rig.Set(STREAM_PROPERTY_IMAGE_PROC, param);
}

using StreamCaptureTest = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, StreamCaptureTest, ::testing::ValuesIn(kBoards), BoardName);

// Every receive mode, with and without a plug-in, at 640 x 480 in GRAY16
// and GRAY8: the stream never writes past the frames OpenNI2 sized from its
// required frame size, and every frame comes back.
TEST_P(StreamCaptureTest, GuardBytesStayIntactInEveryModeAndFormat)
{
    struct GuardCase
    {
        std::uint32_t mode;
        int pixelFormat;
        const char* isp;  // null: none
    };
    // Four modes, two formats and two plug-in choices make 16 cases on each board.
    std::vector<GuardCase> cases;
    for (std::uint32_t mode = 0; mode <= 3; ++mode) {
        for (const int format : {kGray16, kGray8}) {
            // The cast gives both list elements the type const char*; a bare nullptr next to a
            // string literal would leave the list's type undeducible.
            for (const char* isp : {static_cast<const char*>(nullptr), "vkr_test_isp_copy"}) {
                cases.push_back({mode, format, isp});
            }
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " format " << c.pixelFormat << " isp "
                                          << (c.isp ? c.isp : "none"));
        // A new rig per case, so violations and outstanding frames are counted for this
        // combination alone.
        StreamRig rig({}, c.pixelFormat, Config());
        ASSERT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, c.mode), ONI_STATUS_OK);
        if (c.isp != nullptr) {
            ASSERT_EQ(RegisterIsp(rig, c.isp, true), ONI_STATUS_OK);
            // The plug-in's output is 16-bit even in the GRAY8 cases, so the required frame size
            // has to follow the output mode too.
            ASSERT_EQ(rig.Set(ONI_STREAM_PROPERTY_VIDEO_MODE, OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, 640, 480, 30}),
                      ONI_STATUS_OK);
        }
        ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
        // Not an ASSERT, so the stream is still stopped and the counters are still checked when
        // frames fail to arrive.
        EXPECT_TRUE(rig.WaitForFrames(3));
        rig.Stream().stop();
        EXPECT_EQ(rig.Services().GuardViolations(), 0);
        // Checked after the stop, because a running stream may rightly hold a frame at any moment.
        EXPECT_EQ(rig.Services().Outstanding(), 0);
    }
}

// Mode 2 hands OpenNI2 the client library's whole buffer: header, pixels
// and footer of 640 x 480 16-bit pixels.
TEST_P(StreamCaptureTest, RawModeFramesHoldTheClientLibrarysBuffer)
{
    StreamRig rig({}, kGray16, Config());
    ASSERT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{2}), ONI_STATUS_OK);
    // 640 x 480 x 2 is 614400 bytes of pixels; the header and footer together add 28.
    EXPECT_EQ(rig.Stream().getRequiredFrameSize(), 614428);
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    ASSERT_TRUE(rig.WaitForFrames(3));
    rig.Stream().stop();
    for (const auto& frame : rig.Frames()) {
        EXPECT_EQ(frame.dataSize, 614428);
        // The stride covers a pixel row alone, 640 x 2 bytes, and takes no account of the header
        // and footer.
        EXPECT_EQ(frame.stride, 1280);
        EXPECT_EQ(std::string(frame.head.begin(), frame.head.begin() + 4), "QUIL");
    }
    EXPECT_EQ(rig.Services().GuardViolations(), 0);
}

// A frame's index is its header's number. The board's own frame number,
// the footer counter (0x80000005: 5), reaches the stream's log on the
// VKR210 only.
TEST_P(StreamCaptureTest, FrameIndexesAreTheHeadersAndTheFooterCounterIsTheBoardNumber)
{
    StreamRig rig({}, kGray16, Config());
    rig.Access().Board().set_trailer_counter(0x80000005);
    // Mode 2 keeps the header in the delivered frame, so the test can read the number stored at
    // byte 8 and compare it with the index.
    ASSERT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{2}), ONI_STATUS_OK);
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    ASSERT_TRUE(rig.WaitForFrames(2));
    rig.Stream().stop();
    const auto frames = rig.Frames();
    for (const auto& frame : frames) {
        std::uint32_t headerNumber = 0;
        std::memcpy(&headerNumber, frame.head.data() + 8, sizeof(headerNumber));
        EXPECT_EQ(static_cast<std::uint32_t>(frame.frameIndex), headerNumber);
    }
    std::vector<std::string> passed;
    std::ranges::copy_if(rig.Access().Messages(), std::back_inserter(passed),
                         [](const std::string& message) { return message.starts_with("Board frame number: "); });
    if (Config().passesBoardFrameNumber) {
        // At least as many messages as frames, since a number may be logged for a frame that was
        // not delivered.
        EXPECT_GE(passed.size(), frames.size());
        // The simulated counter is constant, so each message must show 5, without the top bit of
        // 0x80000005.
        EXPECT_EQ(passed, std::vector<std::string>(passed.size(), "Board frame number: 5"));
    } else {
        // Comparing with an empty list, not just testing for emptiness, prints the unexpected
        // messages on a failure.
        EXPECT_EQ(passed, std::vector<std::string>{});
    }
}

// The plug-in's output replaces the frame; one that refuses leaves the raw
// frame, and an output mode larger than the frames OpenNI2 holds (enabled
// after the size was measured) is not processed.
TEST_P(StreamCaptureTest, ImageProcessingOutcomes)
{
    struct IspCase
    {
        const char* function;
        // When false, the plug-in is registered switched off and enabled after the start, once the
        // frames have been sized.
        bool enableAtStart;
        OniVideoMode output;
        bool processed;
        std::uint16_t (*expected)(int frameIndex);
    };
    const auto same = [](int index) { return static_cast<std::uint16_t>(index); };
    // The cast keeps the low 16 bits, so index 1 becomes 0xFFFE.
    const auto inverted = [](int index) { return static_cast<std::uint16_t>(~index); };
    // The last case asks for 1280 x 960 x 2, or 2457600 bytes, while the frames were sized for the
    // raw 614400. The plug-in must then be skipped and the raw frame delivered.
    const std::vector<IspCase> cases{
        {"vkr_test_isp_copy", true, {ONI_PIXEL_FORMAT_GRAY16, 640, 480, 30}, true, same},
        {"vkr_test_isp_invert", true, {ONI_PIXEL_FORMAT_GRAY16, 640, 480, 30}, true, inverted},
        {"vkr_test_isp_refuse", true, {ONI_PIXEL_FORMAT_GRAY16, 640, 480, 30}, false, same},
        {"vkr_test_isp_invert", false, {ONI_PIXEL_FORMAT_GRAY16, 1280, 960, 30}, false, same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        StreamRig rig({}, kGray16, Config());
        ASSERT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{1}), ONI_STATUS_OK);
        ASSERT_EQ(rig.Set(ONI_STREAM_PROPERTY_VIDEO_MODE, c.output), ONI_STATUS_OK);
        ASSERT_EQ(RegisterIsp(rig, c.function, c.enableAtStart), ONI_STATUS_OK);
        ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
        if (!c.enableAtStart) {
            ASSERT_EQ(RegisterIsp(rig, c.function, true), ONI_STATUS_OK);
        }
        ASSERT_TRUE(rig.WaitForFrames(3));
        rig.Stream().stop();
        // The last frame is the one most sure to have been captured after a late enable.
        const auto frame = rig.Frames().back();
        EXPECT_EQ(frame.width, c.processed ? c.output.resolutionX : 640);
        EXPECT_EQ(frame.dataSize, c.processed ? c.output.resolutionY * c.output.resolutionX * 2 : 614400);
        EXPECT_EQ(FirstWord(frame), c.expected(frame.frameIndex));
        EXPECT_EQ(rig.Services().GuardViolations(), 0);
    }
}

// The refused second start must leave the running capture alone, so frames are still awaited after
// it.
TEST_P(StreamCaptureTest, SecondStartIsRefusedAndTimestampsGrowAcrossRestarts)
{
    StreamRig rig({}, kGray16, Config());
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    EXPECT_EQ(rig.Stream().start(), ONI_STATUS_ERROR);
    EXPECT_TRUE(rig.Access().Logged("Already created Capture thread"));
    ASSERT_TRUE(rig.WaitForFrames(2));
    rig.Stream().stop();
    const auto first = rig.Frames();
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    ASSERT_TRUE(rig.WaitForFrames(2));
    rig.Stream().stop();
    const auto frames = rig.Frames();
    EXPECT_EQ(frames.front().timestamp, 0u);
    // Strictly growing: two frames with equal timestamps would fail as well.
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp) << i;
    // A frame count that began again at the restart would not get past the last index of the first
    // run.
    EXPECT_GT(frames.back().frameIndex, first.back().frameIndex);
}

}  // namespace
}  // namespace vkr_test
