#pragma once

#include <cstdint>

// The log mask of the sensor control and its grabber.
inline constexpr const char* kSensorCtrlMask = "KiteSensorCtrl";

// Codes of the capture-control command 0x86.
inline constexpr std::uint8_t kStartKiteCapture = 0x00;
inline constexpr std::uint8_t kStartHbusb30Capture = 0x20;
inline constexpr std::uint8_t kBulkReadStop = 0x21;
inline constexpr std::uint8_t kFpgaBufferReset = 0x22;
