#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/Vkr610Board.h"
#include "stream_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

// One property call with its record as bytes: the status and the message
// the refusal logs.
struct PropertyCase
{
    const char* name;
    bool set;
    int id;
    std::vector<std::uint8_t> record;
    int size;  // -1: the record's
    OniStatus status;
    const char* message;  // "": none expected
};

template <class T>
std::vector<std::uint8_t> Bytes(const T& value)
{
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(StreamPropertyTest, RefusalsWithTheirStatusAndMessage)
{
    ExposureValueParam gainChannel4{};
    gainChannel4.channel = 4;
    ExposureValueParam gainChannel0{};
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
        {"gain channel 4", false, STREAM_PROPERTY_GAIN, Bytes(gainChannel4), -1, ONI_STATUS_BAD_PARAMETER,
         "Invalid range channel: ch=4"},
        {"gain without an exposure profile", false, STREAM_PROPERTY_GAIN, Bytes(gainChannel0), -1,
         ONI_STATUS_OUT_OF_FLOW, "Not loaded conf file: ch=0 index=0"},
        {"record count in 4 bytes", false, STREAM_PROPERTY_RECORD_COUNT, Bytes(RecordCountParam{}), 4,
         ONI_STATUS_BAD_PARAMETER, "Unexpected size: 4 != 8"},
        {"record state in 8 bytes", false, STREAM_PROPERTY_RECORD_STATE, Bytes(RecordStateParam{}), 8,
         ONI_STATUS_BAD_PARAMETER, "Unexpected size: 8 != 12"},
        {"valid index in 8 bytes", false, STREAM_PROPERTY_VALID_INDEX, Bytes(ValidIndexList{}), 8,
         ONI_STATUS_BAD_PARAMETER, "Unexpected size: 8 != 1032"},
        {"unknown index type", false, STREAM_PROPERTY_VALID_INDEX, Bytes(ValidIndexList{0x9999, 0, {}}), -1,
         ONI_STATUS_BAD_PARAMETER, "Unknown index type"},
        {"recording while stopped", true, STREAM_PROPERTY_RECORD_START, Bytes(std::uint32_t{1}), -1,
         ONI_STATUS_OUT_OF_FLOW, "Couldn't start recording (capture has not been started)"},
        {"unknown id", false, 0x20004FFF, Bytes(std::uint32_t{0}), -1, ONI_STATUS_NOT_SUPPORTED,
         "Unknown property: id=536891391 ret=65546"},
    };
    StreamRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = c.record;
        int size = c.size < 0 ? static_cast<int>(record.size()) : c.size;
        const OniStatus status = c.set ? rig.Stream().setProperty(c.id, record.data(), size)
                                       : rig.Stream().getProperty(c.id, record.data(), &size);
        EXPECT_EQ(status, c.status);
        if (*c.message != '\0') {
            EXPECT_TRUE(rig.Access().Logged(c.message));
        }
    }
    std::int32_t stride = -1;
    EXPECT_EQ(rig.Get(ONI_STREAM_PROPERTY_STRIDE, stride), ONI_STATUS_OK);
    EXPECT_EQ(stride, 0) << "no output mode yet";
    int size = 4;
    EXPECT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, nullptr, &size), ONI_STATUS_BAD_PARAMETER);
}

TEST(StreamPropertyTest, OneImageProcessingLibraryWhoseEntryUpdates)
{
    StreamRig rig;
    const std::string library = TestIspLibrary();
    char context[2] = {};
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
    EXPECT_EQ(rig.Stream().GetImageProcCount(), 0u);

    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_copy", 1), ONI_STATUS_OK);
    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_invert", 1), ONI_STATUS_ERROR);
    EXPECT_TRUE(rig.Access().Logged("Regist multiple library is not allowed " + library +
                                    " @ VkrPropertyImageProc::SetImageProc"));
    EXPECT_EQ(set(library.c_str(), "vkr_test_isp_copy", 0), ONI_STATUS_OK);
    EXPECT_TRUE(rig.Access().Logged("Update registered library " + library + "::vkr_test_isp_copy"));
    EXPECT_EQ(rig.Stream().GetImageProcCount(), 1u);
}

TEST(StreamPropertyTest, ValidIndexesOfTheEnabledChannelMasks)
{
    StreamRig rig;
    rig.Access().Board().set_register_value(0x40004, 0x05, 1);  // channels 0 and 2
    ValidIndexList list{};
    list.indexType = 0x1301;
    int size = 2000;
    ASSERT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, &list, &size), ONI_STATUS_OK);
    EXPECT_EQ(size, 1032);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(std::vector<int>(list.index, list.index + 4), (std::vector<int>{1, 4, 5, -1}));
}

// The VKR610 keeps no recording and answers no channel-mask index types.
TEST(StreamPropertyTest, Vkr610AnswersOnlyTheExposureAndFocusIndexTypes)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16, kVkr610Board);
    rig.Access().Board().set_register_value(0x40004, 0x3F, 1);
    for (const int type : {0x1001, 0x1005, 0x1101, 0x1105, 0x1201}) {
        ValidIndexList list{type, 7, {}};
        int size = sizeof(list);
        EXPECT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, &list, &size), ONI_STATUS_OK) << type;
        EXPECT_EQ(list.count, 0) << type;
    }
    for (const int type : {0x1301, 0x1302, 0x1303, 0x1006}) {
        ValidIndexList list{type, 7, {5}};
        int size = 2000;
        EXPECT_EQ(rig.Stream().getProperty(STREAM_PROPERTY_VALID_INDEX, &list, &size), ONI_STATUS_BAD_PARAMETER)
            << type;
        EXPECT_EQ(size, 1032) << type;
        EXPECT_EQ(list.count, 0) << type;
        EXPECT_EQ(list.index[0], -1) << type;
    }
    EXPECT_TRUE(rig.Access().Logged("Unknown index type"));
    for (int id = STREAM_PROPERTY_RECORD_START; id <= STREAM_PROPERTY_RECORD_STATE; ++id) {
        EXPECT_FALSE(rig.Stream().isPropertySupported(id)) << std::hex << id;
        std::uint32_t value = 0;
        int size = sizeof(value);
        EXPECT_EQ(rig.Stream().getProperty(id, &value, &size), ONI_STATUS_NOT_SUPPORTED) << std::hex << id;
    }
}

TEST(StreamPropertyTest, ProbeGivesTheMeasuredModeBeforeCaptureOnly)
{
    StreamRig rig({}, ONI_PIXEL_FORMAT_GRAY16);
    OniVideoMode probed{};
    ASSERT_EQ(rig.Get(STREAM_PROPERTY_PROBE_VIDEO_INFO, probed), ONI_STATUS_OK);
    EXPECT_EQ(probed.resolutionX, 640);
    EXPECT_EQ(probed.resolutionY, 480);
    EXPECT_EQ(probed.pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
    std::int32_t colorOrder = -2;
    EXPECT_EQ(rig.Get(STREAM_PROPERTY_COLOR_ORDER, colorOrder), ONI_STATUS_OK);
    EXPECT_EQ(colorOrder, 0);
    ASSERT_EQ(rig.Start(), ONI_STATUS_OK);
    EXPECT_EQ(rig.Get(STREAM_PROPERTY_PROBE_VIDEO_INFO, probed), ONI_STATUS_ERROR);
    EXPECT_EQ(rig.Set(STREAM_PROPERTY_RECEIVE_FRAME_MODE, std::uint32_t{2}), ONI_STATUS_OUT_OF_FLOW);
    rig.Stream().stop();
}

}  // namespace
}  // namespace vkr_test
