/*
 * Pins the vocabulary shared by a driver and its callers: the data size of each property and
 * command, the ids the Vkr device supports, and the limits of register records. Sizes and record
 * limits run as parameterised tables, one row per case, while the supported ids are checked in
 * plain loops. Size and support are separate questions answered by separate functions, so an id
 * can have a known size and still be unsupported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vocabulary/capture_vocabulary.h"

namespace {

// Selects the lookup function in SizeOf, so that one table can hold rows for all three.
enum class Kind
{
    DeviceProperty,
    StreamProperty,
    Command
};

// The bytes count only under the rules Exact and AtLeast; rows with NotChecked or Unknown carry 0,
// which is never compared.
struct SizeCase
{
    Kind kind;
    int id;
    int bytes;
    SizeRule rule;
};

CaptureDataSize SizeOf(Kind kind, int id)
{
    // There is no default label, so a compiler can warn when a new Kind has no case. The return
    // below the switch is reached only by a value outside the enumerators.
    switch (kind) {
        case Kind::DeviceProperty:
            return VkrDevicePropertySize(id);
        case Kind::StreamProperty:
            return VkrStreamPropertySize(id);
        case Kind::Command:
            return VkrCommandSize(id);
    }
    return {};
}

class DataSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(DataSizes, follow_the_vocabulary_tables)
{
    const SizeCase& c = GetParam();
    const CaptureDataSize size = SizeOf(c.kind, c.id);
    // The rule is compared for every row, the bytes only where the rule gives them a meaning. The
    // id is added to a failure in hex, the form in which the vocabulary's ids are easiest to
    // recognise.
    EXPECT_EQ(size.rule, c.rule) << std::hex << c.id;
    if (c.rule == SizeRule::Exact || c.rule == SizeRule::AtLeast) {
        EXPECT_EQ(size.bytes, c.bytes) << std::hex << c.id;
    }
}

// Short names that keep the rows of the table below narrow.
constexpr auto D = Kind::DeviceProperty;
constexpr auto S = Kind::StreamProperty;
constexpr auto C = Kind::Command;
constexpr auto E = SizeRule::Exact;

// Exact sizes are the common case. AtLeast appears for three stream properties whose record may
// sit in a larger buffer, and NotChecked for the stop properties. The last row is an id with no
// entry, which must give Unknown and not a size of 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSizes,
    ::testing::Values(
        SizeCase{D, ONI_DEVICE_PROPERTY_FIRMWARE_VERSION, 128, E},
        SizeCase{D, ONI_DEVICE_PROPERTY_DRIVER_VERSION, 16, E}, SizeCase{D, ONI_DEVICE_PROPERTY_HARDWARE_VERSION, 4, E},
        SizeCase{D, ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION, 4, E},
        SizeCase{D, DEVICE_PROPERTY_CONFIG_FILE_LIST, 8200, E}, SizeCase{D, DEVICE_PROPERTY_LOAD_CONFIG_FILE, 8, E},
        SizeCase{D, DEVICE_PROPERTY_DEF_DUMP_START, 16, E},
        SizeCase{D, DEVICE_PROPERTY_DEF_DUMP_STOP, 0, SizeRule::NotChecked},
        SizeCase{D, DEVICE_PROPERTY_VALID_INDEX_LIST, 1032, E}, SizeCase{D, DEVICE_PROPERTY_USB_SPEED, 4, E},
        SizeCase{D, ONI_DEVICE_PROPERTY_SERIAL_NUMBER, 0, SizeRule::Unknown},
        SizeCase{S, ONI_STREAM_PROPERTY_VIDEO_MODE, 16, E}, SizeCase{S, ONI_STREAM_PROPERTY_STRIDE, 4, E},
        SizeCase{S, STREAM_PROPERTY_PROBE_VIDEO_INFO, 16, E}, SizeCase{S, STREAM_PROPERTY_GAIN, 24, E},
        SizeCase{S, STREAM_PROPERTY_EXPOSURE, 24, E}, SizeCase{S, STREAM_PROPERTY_FOCUS, 16, E},
        SizeCase{S, STREAM_PROPERTY_GAIN_MIN, 24, E}, SizeCase{S, STREAM_PROPERTY_GAIN_MAX, 24, E},
        SizeCase{S, STREAM_PROPERTY_EXPOSURE_MIN, 24, E}, SizeCase{S, STREAM_PROPERTY_EXPOSURE_MAX, 24, E},
        SizeCase{S, STREAM_PROPERTY_FOCUS_MIN, 16, E}, SizeCase{S, STREAM_PROPERTY_FOCUS_MAX, 16, E},
        SizeCase{S, STREAM_PROPERTY_RECEIVE_FRAME_MODE, 4, E}, SizeCase{S, STREAM_PROPERTY_IMAGE_PROC, 40, E},
        SizeCase{S, STREAM_PROPERTY_SENSOR_MACRO, 8, E}, SizeCase{S, STREAM_PROPERTY_RECORD_START, 4, E},
        SizeCase{S, STREAM_PROPERTY_RECORD_STOP, 0, SizeRule::NotChecked},
        SizeCase{S, STREAM_PROPERTY_PLAYBACK_START, 8, E},
        SizeCase{S, STREAM_PROPERTY_PLAYBACK_STOP, 0, SizeRule::NotChecked},
        SizeCase{S, STREAM_PROPERTY_RECORD_COUNT, 8, SizeRule::AtLeast},
        SizeCase{S, STREAM_PROPERTY_RECORD_STATE, 12, SizeRule::AtLeast},
        SizeCase{S, STREAM_PROPERTY_VALID_INDEX, 1032, SizeRule::AtLeast},
        SizeCase{S, STREAM_PROPERTY_COLOR_ORDER, 4, E}, SizeCase{S, STREAM_PROPERTY_SENSOR_BIT_DEPTH, 4, E},
        SizeCase{S, ONI_STREAM_PROPERTY_CROPPING, 0, SizeRule::Unknown}, SizeCase{C, REGISTER_READ, 276, E},
        SizeCase{C, REGISTER_WRITE, 24, E}, SizeCase{C, CMD_FPGA_READ, 5, E}, SizeCase{C, CMD_FPGA_WRITE, 5, E},
        SizeCase{C, CMD_FX3_PUT_CHARS, 16, E}, SizeCase{C, CMD_FX3_GET_CHARS, 256, E},
        SizeCase{C, CMD_BOARD_RESET, 4, E}, SizeCase{C, CMD_USB_LOG_MESSAGE, 8, E},
        SizeCase{C, 0x20000005, 0, SizeRule::Unknown}));

TEST(SupportedSets, device_properties_and_commands_of_the_vkr_device)
{
    // The ids are written as numbers, so a changed constant in the vocabulary shows up here even
    // when the names still match.
    for (int id : {0, 1, 2, 5, 0x20002001, 0x20002002, 0x20002003, 0x20002004, 0x20002007, 0x20002008}) {
        EXPECT_TRUE(IsVkrDevicePropertySupported(id)) << std::hex << id;
    }
    // Includes OpenNI2's serial number (3) and error state (4), gaps in the device range, and
    // 0x20004001, which is a stream property and must not pass as a device property.
    for (int id : {3, 4, 0x20002005, 0x20002006, 0x20002009, 0x20004001}) {
        EXPECT_FALSE(IsVkrDevicePropertySupported(id)) << std::hex << id;
    }
    for (int id : {0x20000001, 0x20000002, 0x20010001, 0x20010002, 0x20010003, 0x20010004}) {
        EXPECT_TRUE(IsVkrCommandSupported(id)) << std::hex << id;
    }
    // The FPGA commands are the KITE driver's.
    for (int id : {0x20000003, 0x20000004, 0x20010005, 0}) EXPECT_FALSE(IsVkrCommandSupported(id)) << std::hex << id;
}

// The count is unsigned, so the largest value tests for overflow: taken as signed it would be -1,
// and adding even a small header size to it would wrap to a small number.
struct RecordCase
{
    std::uint32_t num;
    bool withData;
    OniStatus expected;
};

class RecordChecks : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(RecordChecks, refuse_counts_beyond_the_data_area_and_writes_without_bytes)
{
    const RecordCase& c = GetParam();
    RegisterReadParam read{};
    read.num = c.num;
    // One byte is enough although the count goes up to 256, because the check may look only at the
    // pointer and the count. Reading through the pointer would run past this array.
    const std::uint8_t bytes[1] = {0};
    const RegisterWriteParam write{0x1E, 0x100, c.withData ? bytes : nullptr, c.num, 0};
    EXPECT_EQ(CheckRegisterRecord(write), c.expected);
    // A read record has no data pointer that could be missing, so the row without data applies to
    // the write alone.
    if (c.withData) {
        EXPECT_EQ(CheckRegisterRecord(read), c.expected);
    }
}

// Both edges of the accepted range 1 to 256 are covered with their refused neighbours 0 and 257.
// The last row has a valid count, so only the null pointer can cause its refusal.
INSTANTIATE_TEST_SUITE_P(Table, RecordChecks,
                         ::testing::Values(RecordCase{0, true, ONI_STATUS_BAD_PARAMETER},
                                           RecordCase{1, true, ONI_STATUS_OK}, RecordCase{256, true, ONI_STATUS_OK},
                                           RecordCase{257, true, ONI_STATUS_BAD_PARAMETER},
                                           RecordCase{0xFFFFFFFF, true, ONI_STATUS_BAD_PARAMETER},
                                           RecordCase{1, false, ONI_STATUS_BAD_PARAMETER}));

}  // namespace
