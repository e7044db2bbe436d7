/*
 * Checks how the stream answers property calls, on each board in kBoards: the status returned, the
 * data written back and the message logged. The tests build their own StreamRig from the board's
 * Config(), so state such as a registered library or a video mode doesn't pass from one test to
 * the next. Expected results that differ between boards are worked out from flags in the config,
 * such as hasRecording and hasChannelMaskIndexTypes. Only the probe test starts the stream; the
 * others work on one that has not begun to capture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stream_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

// One property call with its record as bytes: the status and the message
// the refusal logs.
struct PropertyCase
{
    // Shown by SCOPED_TRACE, so that a failed expectation in the shared loop names its case.
    const char* name;
    bool set;
    int id;
    std::vector<std::uint8_t> record;
    int size;  // -1: the record's
    OniStatus status;
    std::string message;  // "": none expected
};

// Copies the object's bytes, padding included, so records of different types fit in one table. T
// must be trivially copyable for the memcpy to be valid.
template <class T>
std::vector<std::uint8_t> Bytes(const T& value)
{
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

using StreamPropertyTest = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, StreamPropertyTest, ::testing::ValuesIn(kBoards), BoardName);

// Runs the table of refused calls on one stopped stream, then checks the stride and a null record
// on that same stream.
TEST_P(StreamPropertyTest, RefusalsWithTheirStatusAndMessage)
{
    // Channels count from 0 here, so channelCount itself is the first number out of range.
    const auto pastLast = static_cast<std::int32_t>(Config().channelCount);
    ExposureValueParam gainPastLast{};
    gainPastLast.channel = pastLast;
    ExposureValueParam gainChannel0{};
    // A recording property's own refusal where the board records; elsewhere
    // it is an id without an entry.
    const auto recording = [&](int id, OniStatus status, const std::string& message) {
        // Both branches carry a status and a message, so a case keeps its place in the table on
        // boards without recording and only its expectation changes.
        return Config().hasRecording
                   ? std::pair{status, message}
                   : std::pair{ONI_STATUS_NOT_SUPPORTED, "Unknown property: id=" + std::to_string(id) + " ret=65546"};
    };
    // The 4 is the size passed in the case below and the 8 is the full RecordCountParam; a changed
    // record layout has to be followed in these texts.
    const auto recordCount =
        recording(STREAM_PROPERTY_RECORD_COUNT, ONI_STATUS_BAD_PARAMETER, "Unexpected size: 4 != 8");
    const auto recordState =
        recording(STREAM_PROPERTY_RECORD_STATE, ONI_STATUS_BAD_PARAMETER, "Unexpected size: 8 != 12");
    const auto recordStart = recording(STREAM_PROPERTY_RECORD_START, ONI_STATUS_OUT_OF_FLOW,
                                       "Couldn't start recording (capture has not been started)");
    // The order matters for the video mode: the two refused sets come before the "undefined video
    // mode" read, which would succeed if either had stored its mode. The id in the last message is
    // the decimal form of the one passed, 0x20004FFF = 536891391.
    const std::vector<PropertyCase> cases{
        {"pixel format 206", true, ONI_STREAM_PROPERTY_VIDEO_MODE,
         Bytes(OniVideoMode{static_cast<OniPixelFormat>(206), 640, 480, 30}), -1, ONI_STATUS_BAD_PARAMETER,
         "Not suuported pixelFormat : 206"},
        {"negative width", true, ONI_STREAM_PROPERTY_VIDEO_MODE,
         Bytes(OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, -1, 480, 30}), -1, ONI_STATUS_BAD_PARAMETER,
         "Invalid VideoMode parameter"},
        {"undefined video mode", false, ONI_STREAM_PROPERTY_VIDEO_MODE, Bytes(OniVideoMode{}), -1,
         ONI_STATUS_OUT_OF_FLOW, "Undefined videoMode"},
        {"video mode of 8 bytes", false, ONI_STREAM_PROPERTY_VIDEO_MODE, Bytes(OniVideoMode{}), 8,
         ONI_STATUS_BAD_PARAMETER, "Unexpected size: 8 != 16"},
        {"receive mode 4", true, STREAM_PROPERTY_RECEIVE_FRAME_MODE, Bytes(std::uint32_t{4}), -1,
         ONI_STATUS_BAD_PARAMETER, "Out of range value : 4 (0 - 3)"},
        {"gain past the last channel", false, STREAM_PROPERTY_GAIN, Bytes(gainPastLast), -1, ONI_STATUS_BAD_PARAMETER,
         "Invalid range channel: ch=" + std::to_string(pastLast)},
        {"gain without an exposure profile", false, STREAM_PROPERTY_GAIN, Bytes(gainChannel0), -1,
         ONI_STATUS_OUT_OF_FLOW, "Not loaded conf file: ch=0 index=0"},
        {"record count in 4 bytes", false, STREAM_PROPERTY_RECORD_COUNT, Bytes(RecordCountParam{}), 4,
         recordCount.first, recordCount.second},
        {"record state in 8 bytes", false, STREAM_PROPERTY_RECORD_STATE, Bytes(RecordStateParam{}), 8,
         recordState.first, recordState.second},
        {"valid index in 8 bytes", false, STREAM_PROPERTY_VALID_INDEX, Bytes(ValidIndexList{}), 8,
         ONI_STATUS_BAD_PARAMETER, "Unexpected size: 8 != 1032"},
        {"recording while stopped", true, STREAM_PROPERTY_RECORD_START, Bytes(std::uint32_t{1}), -1, recordStart.first,
         recordStart.second},
        {"unknown id", false, 0x20004FFF, Bytes(std::uint32_t{0}), -1, ONI_STATUS_NOT_SUPPORTED,
         "Unknown property: id=536891391 ret=65546"},
    };
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const while getProperty needs a writable buffer, so the call works on a
        // copy.
        auto record = c.record;
        // With -1 an OniVideoMode goes in with its true 16 bytes. An explicit size such as 8 only
        // misstates the length; the buffer behind it stays whole.
        int size = c.size < 0 ? static_cast<int>(record.size()) : c.size;
        // setProperty takes the size by value, getProperty by pointer, because it can write a size
        // back.
        const OniStatus status = c.set ? rig.Stream().setProperty(c.id, record.data(), size)
                                       : rig.Stream().getProperty(c.id, record.data(), &size);
        EXPECT_EQ(status, c.status);
        if (!c.message.empty()) {
            EXPECT_TRUE(rig.Access().Logged(c.message));
        }
    }
    // Starts at -1 so that the expected 0 can only come from the call.
    std::int32_t stride = -1;
    EXPECT_EQ(rig.Get(ONI_STREAM_PROPERTY_STRIDE, stride), ONI_STATUS_OK);
    EXPECT_EQ(stride, 0) << "no output mode yet";
    int size = 4;
    // The size of 4 is wrong as well, so this pins the status for a null record but not which
    // check refuses it.
    EXPECT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, nullptr, &size), ONI_STATUS_BAD_PARAMETER);
}

// Goes through the entry's life in order: two failed registrations, a successful one, a refused
// second function, then an update. The later steps depend on the entry made by the first success.
TEST_P(StreamPropertyTest, OneImageProcessingLibraryWhoseEntryUpdates)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    const std::string library = TestIspLibrary();
    char context[2] = {};
    // Sends one request with the shared context buffer; only library, function and enable differ
    // between the steps.
    auto set = [&](const char* lib, const char* function, std::uint8_t enable) {
        ImageProcParam param{};
        param.enable = enable;
        param.library = lib;
        param.function = function;
        param.context = context;
        param.contextSize = sizeof(context);
        return rig.Set(STREAM_PROPERTY_IMAGE_PROC, param);
    };
    EXPECT_EQ(set("libnot_there.so", "f", 1), ONI_STATUS_ERROR);
    EXPECT_TRUE(rig.Access().Logged("Failed to regist library libnot_there.so @ VkrPropertyImageProc::SetImageProc"));
    EXPECT_EQ(set(library.c_str(), "not_there", 1), ONI_STATUS_ERROR);
    EXPECT_TRUE(rig.Access().Logged("Failed to regist function not_there @ VkrPropertyImageProc::SetImageProc"));
    // Neither failure may leave an entry behind, or the registration that follows would be refused
    // as a second one.
    EXPECT_EQ(rig.Stream().GetImageProcCount(), 0u);

    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_copy", 1), ONI_STATUS_OK);
    // The library is the same and only the function differs, yet the request is refused: an entry
    // is matched on library and function together.
    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_invert", 1), ONI_STATUS_ERROR);
    EXPECT_TRUE(rig.Access().Logged("Regist multiple library is not allowed " + library +
                                    " @ VkrPropertyImageProc::SetImageProc"));
    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_copy", 0), ONI_STATUS_OK);
    EXPECT_TRUE(rig.Access().Logged("Update registered library " + library + "::vkr_test_isp_copy"));
    // Disabling keeps the entry, so the count stays at 1 and not 0.
    EXPECT_EQ(rig.Stream().GetImageProcCount(), 1u);
}

// Every index type with the list it gives where it is answered: the
// channel-mask types only where the board has them; an unanswered type is
// "Unknown index type" with the size still reported and the list empty.
TEST_P(StreamPropertyTest, ValidIndexesAsTheBoardAnswersThem)
{
    struct IndexCase
    {
        int type;
        // False for a type that is refused on every board.
        bool known;
        bool channelMaskType;
        std::vector<int> list;
    };
    // The 0x1301 list 1, 4, 5 belongs to the register value 0x05 written below, so the two must be
    // changed together.
    const IndexCase cases[] = {
        {0x1001, true, false, {}},  {0x1005, true, false, {}}, {0x1101, true, false, {}},
        {0x1105, true, false, {}},  {0x1201, true, false, {}}, {0x1301, true, true, {1, 4, 5}},
        {0x1302, true, true, {}},   {0x1303, true, true, {}},  {0x1006, false, false, {}},
        {0x9999, false, false, {}},
    };
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    rig.Access().Board().set_register_value(0x40004, 0x05, 1);  // channels 0 and 2
    // Counts over all messages kept so far, which is why the loop compares the count before and
    // after each call.
    const auto unknownTypesLogged = [&] { return std::ranges::count(rig.Access().Messages(), "Unknown index type"); };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type);
        const auto loggedBefore = unknownTypesLogged();
        // For example, 0x1301 is answered only with hasChannelMaskIndexTypes, 0x1001 on every
        // board and 0x9999 on none.
        const bool answered = c.known && (!c.channelMaskType || Config().hasChannelMaskIndexTypes);
        // Filled with a stale count of 7 and a first index of 5, so a call that leaves the list
        // untouched fails the checks below.
        ValidIndexList list{c.type, 7, {5}};
        // Larger than the record on purpose: a size above 1032 is accepted and comes back as 1032,
        // whereas the 8 bytes in the refusal test are too few.
        int size = 2000;
        EXPECT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, &list, &size),
                  answered ? ONI_STATUS_OK : ONI_STATUS_BAD_PARAMETER);
        EXPECT_EQ(size, 1032);
        // An assertion that ends the test, since count is used next as a range bound and as an
        // array index.
        ASSERT_GE(list.count, 0);
        EXPECT_EQ(std::vector<int>(list.index, list.index + list.count), answered ? c.list : std::vector<int>{});
        // The entry after the last one is -1, so an empty list has -1 at index 0.
        EXPECT_EQ(list.index[list.count], -1);
        EXPECT_EQ(unknownTypesLogged() - loggedBefore, answered ? 0 : 1);
    }
}

// The recording properties are in the table only where the board records.
TEST_P(StreamPropertyTest, RecordingPropertiesWhereTheBoardRecords)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    // Walks the ids as one unbroken range, so an id placed between these two must also be a
    // recording property.
    for (int id = STREAM_PROPERTY_RECORD_START; id <= STREAM_PROPERTY_RECORD_STATE; ++id) {
        EXPECT_EQ(rig.Stream().isPropertySupported(id), Config().hasRecording) << std::hex << id;
    }
}

// Probes once before the start and once after it: the same read that succeeded must fail while the
// stream captures.
TEST_P(StreamPropertyTest, ProbeGivesTheMeasuredModeBeforeCaptureOnly)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, Config());
    OniVideoMode probed{};
    ASSERT_EQ(rig.Get(STREAM_PROPERTY_PROBE_VIDEO_INFO, probed), ONI_STATUS_OK);
    EXPECT_EQ(probed.resolutionX, 640);
    EXPECT_EQ(probed.resolutionY, 480);
    EXPECT_EQ(probed.pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
    // Starts at -2, a value the call is not expected to give, so the 0 below shows that it was
    // written.
    std::int32_t colorOrder = -2;
    EXPECT_EQ(rig.Get(STREAM_PROPERTY_COLOR_ORDER, colorOrder), ONI_STATUS_OK);
    EXPECT_EQ(colorOrder, 0);
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    EXPECT_EQ(rig.Get(STREAM_PROPERTY_PROBE_VIDEO_INFO, probed), ONI_STATUS_ERROR);
    // Mode 2 lies within the accepted 0 to 3, so the refusal comes from the running capture and
    // not from the value.
    EXPECT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{2}), ONI_STATUS_OUT_OF_FLOW);
    rig.Stream().stop();
}

}  // namespace
}  // namespace vkr_test
