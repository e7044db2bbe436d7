#pragma once

// The data size of every id the VKR drivers serve, and their supported sets.
// Device and stream properties are numbered apart by OpenNI2 (device 0 is not
// stream 0), so each kind has its own lookup.

#include <OniCProperties.h>
#include <OniCTypes.h>

#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

static_assert(sizeof(OniVersion) == 16);
static_assert(sizeof(OniVideoMode) == 16);

enum class SizeRule
{
    Unknown,     // not an id of the VKR drivers
    Exact,       // the size must equal the record's
    NotChecked,  // no data travels; any size is accepted
    AtLeast,     // a getter's size may exceed the record's; the record's size is reported back
};

struct CaptureDataSize
{
    int bytes;
    SizeRule rule;
};

namespace capture_sizes_detail {
constexpr CaptureDataSize Exact(std::size_t bytes)
{
    return {static_cast<int>(bytes), SizeRule::Exact};
}
inline constexpr CaptureDataSize kNotChecked{0, SizeRule::NotChecked};
inline constexpr CaptureDataSize kUnknown{0, SizeRule::Unknown};
}  // namespace capture_sizes_detail

constexpr CaptureDataSize VkrDevicePropertySize(int id)
{
    using namespace capture_sizes_detail;
    switch (id) {
        case ONI_DEVICE_PROPERTY_FIRMWARE_VERSION:
            return Exact(128);  // two texts of 64 bytes
        case ONI_DEVICE_PROPERTY_DRIVER_VERSION:
            return Exact(sizeof(OniVersion));
        case ONI_DEVICE_PROPERTY_HARDWARE_VERSION:
            return Exact(4);
        case ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION:
            return Exact(4);
        case DEVICE_PROPERTY_CONFIG_FILE_LIST:
            return Exact(sizeof(ConfigFileList));
        case DEVICE_PROPERTY_LOAD_CONFIG_FILE:
            return Exact(sizeof(const char*));
        case DEVICE_PROPERTY_DEF_DUMP_START:
            return Exact(sizeof(DefDumpParam));
        case DEVICE_PROPERTY_DEF_DUMP_STOP:
            return kNotChecked;
        case DEVICE_PROPERTY_VALID_INDEX_LIST:
            return Exact(sizeof(ValidIndexList));
        case DEVICE_PROPERTY_USB_SPEED:
            return Exact(4);
        default:
            return kUnknown;
    }
}

constexpr CaptureDataSize VkrStreamPropertySize(int id)
{
    using namespace capture_sizes_detail;
    switch (id) {
        case ONI_STREAM_PROPERTY_VIDEO_MODE:
            return Exact(sizeof(OniVideoMode));
        case ONI_STREAM_PROPERTY_STRIDE:
            return Exact(4);
        case STREAM_PROPERTY_PROBE_VIDEO_INFO:
            return Exact(sizeof(OniVideoMode));
        case STREAM_PROPERTY_GAIN:
        case STREAM_PROPERTY_EXPOSURE:
        case STREAM_PROPERTY_GAIN_MIN:
        case STREAM_PROPERTY_GAIN_MAX:
        case STREAM_PROPERTY_EXPOSURE_MIN:
        case STREAM_PROPERTY_EXPOSURE_MAX:
            return Exact(sizeof(ExposureValueParam));
        case STREAM_PROPERTY_FOCUS:
        case STREAM_PROPERTY_FOCUS_MIN:
        case STREAM_PROPERTY_FOCUS_MAX:
            return Exact(sizeof(FocusValueParam));
        case STREAM_PROPERTY_RECEIVE_FRAME_MODE:
            return Exact(4);
        case STREAM_PROPERTY_IMAGE_PROC:
            return Exact(sizeof(ImageProcParam));
        case STREAM_PROPERTY_SENSOR_MACRO:
            return Exact(sizeof(const char*));
        case STREAM_PROPERTY_RECORD_START:
            return Exact(4);
        case STREAM_PROPERTY_RECORD_STOP:
            return kNotChecked;
        case STREAM_PROPERTY_PLAYBACK_START:
            return Exact(sizeof(RecordPlaybackParam));
        case STREAM_PROPERTY_PLAYBACK_STOP:
            return kNotChecked;
        // Left unchecked by the drivers' design, which then wrote the whole
        // record into a buffer of any size: a smaller buffer is refused here.
        case STREAM_PROPERTY_RECORD_COUNT:
            return {sizeof(RecordCountParam), SizeRule::AtLeast};
        case STREAM_PROPERTY_RECORD_STATE:
            return {sizeof(RecordStateParam), SizeRule::AtLeast};
        case STREAM_PROPERTY_VALID_INDEX:
            return {sizeof(ValidIndexList), SizeRule::AtLeast};
        case STREAM_PROPERTY_COLOR_ORDER:
            return Exact(4);
        case STREAM_PROPERTY_SENSOR_BIT_DEPTH:
            return Exact(4);
        default:
            return kUnknown;
    }
}

constexpr CaptureDataSize VkrCommandSize(int id)
{
    using namespace capture_sizes_detail;
    switch (id) {
        case REGISTER_READ:
            return Exact(sizeof(RegisterReadParam));
        case REGISTER_WRITE:
            return Exact(sizeof(RegisterWriteParam));
        case CMD_FPGA_READ:
        case CMD_FPGA_WRITE:
            return Exact(sizeof(FpgaCommandParam));
        case CMD_FX3_PUT_CHARS:
            return Exact(sizeof(Fx3CharsParam));
        case CMD_FX3_GET_CHARS:
            return Exact(256);
        case CMD_BOARD_RESET:
            return Exact(4);
        case CMD_USB_LOG_MESSAGE:
            return Exact(sizeof(const char*));
        default:
            return kUnknown;
    }
}

// What the VKR device answers to OpenNI2's isPropertySupported and
// isCommandSupported.
constexpr bool IsVkrDevicePropertySupported(int id)
{
    switch (id) {
        case ONI_DEVICE_PROPERTY_FIRMWARE_VERSION:
        case ONI_DEVICE_PROPERTY_DRIVER_VERSION:
        case ONI_DEVICE_PROPERTY_HARDWARE_VERSION:
        case ONI_DEVICE_PROPERTY_IMAGE_REGISTRATION:
        case DEVICE_PROPERTY_CONFIG_FILE_LIST:
        case DEVICE_PROPERTY_LOAD_CONFIG_FILE:
        case DEVICE_PROPERTY_DEF_DUMP_START:
        case DEVICE_PROPERTY_DEF_DUMP_STOP:
        case DEVICE_PROPERTY_VALID_INDEX_LIST:
        case DEVICE_PROPERTY_USB_SPEED:
            return true;
        default:
            return false;
    }
}

constexpr bool IsVkrCommandSupported(int id)
{
    switch (id) {
        case REGISTER_READ:
        case REGISTER_WRITE:
        case CMD_FX3_PUT_CHARS:
        case CMD_FX3_GET_CHARS:
        case CMD_BOARD_RESET:
        case CMD_USB_LOG_MESSAGE:
            return true;
        default:
            return false;
    }
}
