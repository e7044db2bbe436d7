/*
 * Gives the numbers by which an application and a capture driver name the same property or
 * command. The size lookups and supported sets switch on them, and a property table finds its
 * entries by them, so a number must stay unique among the ids handled together. A changed value
 * breaks any application built with the old one.
 */
#pragma once

// The property and command ids that every capture driver adds to OpenNI2's
// own (which come from OpenNI2's headers). An OpenNI2 application, the camera
// library among them, reaches a board through these.

// Device properties.
inline constexpr int DEVICE_PROPERTY_CONFIG_FILE_LIST = 0x20002001;
inline constexpr int DEVICE_PROPERTY_LOAD_CONFIG_FILE = 0x20002002;
inline constexpr int DEVICE_PROPERTY_DEF_DUMP_START = 0x20002003;
inline constexpr int DEVICE_PROPERTY_DEF_DUMP_STOP = 0x20002004;
// The numbering is not continuous: this id follows 0x20002004 directly, so code must not step
// through a range of ids.
inline constexpr int DEVICE_PROPERTY_VALID_INDEX_LIST = 0x20002007;
inline constexpr int DEVICE_PROPERTY_USB_SPEED = 0x20002008;

// Stream properties.
inline constexpr int STREAM_PROPERTY_PROBE_VIDEO_INFO = 0x20003002;
inline constexpr int STREAM_PROPERTY_GAIN = 0x20004001;
inline constexpr int STREAM_PROPERTY_EXPOSURE = 0x20004002;
inline constexpr int STREAM_PROPERTY_FOCUS = 0x20004003;
// The low byte repeats that of STREAM_PROPERTY_GAIN: both end in 0x01 and share bucket 1 of a
// PropertyTable, where the full id tells them apart.
inline constexpr int STREAM_PROPERTY_GAIN_MIN = 0x20004201;
inline constexpr int STREAM_PROPERTY_GAIN_MAX = 0x20004202;
inline constexpr int STREAM_PROPERTY_EXPOSURE_MIN = 0x20004203;
inline constexpr int STREAM_PROPERTY_EXPOSURE_MAX = 0x20004204;
inline constexpr int STREAM_PROPERTY_FOCUS_MIN = 0x20004205;
inline constexpr int STREAM_PROPERTY_FOCUS_MAX = 0x20004206;
inline constexpr int STREAM_PROPERTY_RECEIVE_FRAME_MODE = 0x20004F02;
inline constexpr int STREAM_PROPERTY_IMAGE_PROC = 0x20004F03;
inline constexpr int STREAM_PROPERTY_SENSOR_MACRO = 0x20004F04;
inline constexpr int STREAM_PROPERTY_RECORD_START = 0x20004F07;
inline constexpr int STREAM_PROPERTY_RECORD_STOP = 0x20004F08;
inline constexpr int STREAM_PROPERTY_PLAYBACK_START = 0x20004F09;
inline constexpr int STREAM_PROPERTY_PLAYBACK_STOP = 0x20004F0A;
// This id and the next two accept a buffer larger than their record; a getter's size check then
// reports the record's own size back.
inline constexpr int STREAM_PROPERTY_RECORD_COUNT = 0x20004F0B;
inline constexpr int STREAM_PROPERTY_RECORD_STATE = 0x20004F0C;
inline constexpr int STREAM_PROPERTY_VALID_INDEX = 0x20004F0D;
inline constexpr int STREAM_PROPERTY_COLOR_ORDER = 0x20004F0E;
inline constexpr int STREAM_PROPERTY_SENSOR_BIT_DEPTH = 0x20004F0F;

// Device commands (invoke).
inline constexpr int REGISTER_READ = 0x20000001;
inline constexpr int REGISTER_WRITE = 0x20000002;
// Both FPGA commands have a data size, yet IsVkrCommandSupported answers false for them.
inline constexpr int CMD_FPGA_READ = 0x20000003;
inline constexpr int CMD_FPGA_WRITE = 0x20000004;
inline constexpr int CMD_FX3_PUT_CHARS = 0x20010001;
inline constexpr int CMD_FX3_GET_CHARS = 0x20010002;
inline constexpr int CMD_BOARD_RESET = 0x20010003;
inline constexpr int CMD_USB_LOG_MESSAGE = 0x20010004;
