/*
 * Reads and writes the board's FPGA registers for bit depth, preview and frame period, and builds
 * the device's list of video modes from what they say. Registers supplies the addresses for the
 * model, and the other methods go through it. UpdateSupportVideoMode joins them up: it turns
 * preview on, reads frame size, depth and rate, turns preview off and then fills the list.
 */
#include <chrono>

#include <cmath>
#include <span>
#include "LogSources.h"

#include "lynx/Grabber.h"
#include "lynx/LynxDevice.h"
#include "lynx/LynxCommandPacket.h"
#include "lynx/LynxPixelFormat.h"
#include "lynx/USBModule.h"
#include "tq/clock.h"

namespace {

constexpr double kFpgaClockHz = 50'000'000.0;
// The code sits in bits 2 to 4, hence the shifts by 2. A register value of 0x14 gives code 5,
// which is 14 bits.
constexpr std::uint8_t kBitDepthMask = 0x1C;
// Bits per pixel of the bit-depth codes 0..7; code 0 is invalid.
constexpr std::int32_t kBitsOfCode[8] = {0, 24, 8, 10, 12, 14, 16, 20};

void WaitMs(int milliseconds)
{
    tq::clock::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

const LynxDevice::ModelRegisters& LynxDevice::Registers() const
{
    // The addresses are matched to fields by position, so a change in the field order of
    // ModelRegisters must be repeated in both sets.
    static constexpr ModelRegisters kLynx100Registers{0x2000, 0x3170 - 0x10, 0x3170, 0x3010};
    static constexpr ModelRegisters kLynx301Registers{0x1000, 0x5060, 0x5070, 0x4010};
    // Any model other than kLynx100 gets the second set.
    return m_model == kLynx100 ? kLynx100Registers : kLynx301Registers;
}

bool LynxDevice::GetSensorBitDepth(std::int32_t* bits)
{
    std::uint8_t value = 0;
    if (!m_usbModule || !m_usbModule->FpgaRead(Registers().bitDepth, &value)) {
        DRIVER_ERROR(m_messages, "GetSensorBitDepth() error. Register read fail.");
        return false;
    }
    // The mask leaves three bits, so the index stays within 0 to 7.
    const std::int32_t depth = kBitsOfCode[(value & kBitDepthMask) >> 2];
    if (depth == 0) {
        DRIVER_ERROR(m_messages, "GetSensorBitDepth() error. Register read value invalid.");
        return false;
    }
    *bits = depth;
    return true;
}

OniStatus LynxDevice::SetSensorBitDepth(int bits)
{
    // Code 0 is stepped over, so a request for 0 bits does not match the invalid entry. The search
    // ends at 8 when nothing fits; 12 bits ends at code 4.
    int code = 0;
    while (code < 8 && (code == 0 || kBitsOfCode[code] != bits)) ++code;
    if (code == 8) {
        DRIVER_ERROR(m_messages, "SetSensorBitDepth() error. Depth value is invalid : %d", bits);
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The register is read first because its other bits must survive the write. With 0xEF read and
    // 12 bits wanted, clearing the mask leaves 0xE3, and code 4 adds 0x10 to give 0xF3.
    std::uint8_t value = 0;
    if (!m_usbModule->FpgaRead(Registers().bitDepth, &value)) {
        DRIVER_ERROR(m_messages, "SetSensorBitDepth() error. Register read failed");
        return ONI_STATUS_ERROR;
    }
    const auto written = static_cast<std::uint8_t>((value & ~kBitDepthMask) | (code << 2));
    if (!m_usbModule->FpgaWrite(Registers().bitDepth, written)) {
        DRIVER_ERROR(m_messages, "SetSensorBitDepth() error. Register write failed");
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

bool LynxDevice::SetPreviewMode(bool on)
{
    // The values are written in this order with a wait after each. Either direction takes 150 ms:
    // three waits for on, two plus the one after the pipe reset for off. A failed write ends the
    // sequence where it stands.
    static constexpr std::uint8_t kOn[] = {0, 1, 2};
    static constexpr std::uint8_t kOff[] = {1, 0};
    const auto sequence = on ? std::span<const std::uint8_t>(kOn) : std::span<const std::uint8_t>(kOff);
    for (const std::uint8_t value : sequence) {
        if (!m_usbModule->FpgaWrite(Registers().preview, value)) {
            DRIVER_ERROR(m_messages, "SetPreviewMode() Register Write Error");
            return false;
        }
        WaitMs(50);
    }
    if (!on) {
        m_usbModule->ResetPipe(lynx::kFrameInPipe, false);
        WaitMs(50);
    }
    return true;
}

// Yields the frame rate in frames per second. The period is a 32-bit count of FPGA clocks spread
// over four consecutive registers, lowest byte first: 0x35, 0xB7, 0x0C, 0x00 make 833333, and
// 50000000 / 833333 is about 60.
bool LynxDevice::GetVoutDispSize(double* rate)
{
    std::uint32_t period = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t value = 0;
        if (!m_usbModule->FpgaRead(static_cast<std::uint16_t>(Registers().framePeriod + i), &value)) {
            DRIVER_ERROR(m_messages, "GetVoutDispSize() Register Read Error %d", i);
            return false;
        }
        period |= static_cast<std::uint32_t>(value) << (8 * i);
    }
    // Caught before the division. It still counts as success, so a mode built from it carries a
    // rate of 0.
    if (period == 0) {
        LogMessage(kDeviceLog, XN_LOG_WARNING, "GetVoutDispSize() frame period is 0");
        *rate = 0;
        return true;
    }
    *rate = kFpgaClockHz / period;
    return true;
}

bool LynxDevice::GetFrameSizeFromHeader(std::uint32_t* width, std::uint32_t* height, std::uint32_t* readLength)
{
    std::int32_t bits = 0;
    if (!m_usbModule || !GetSensorBitDepth(&bits)) {
        DRIVER_ERROR(m_messages, "GetFrameSizeFromHeader() error. Get bit depth fail.");
        return false;
    }
    // This grabber lives only for the probe and gets no frame source. The 3 stands where
    // StartCapture passes receiveFrameMode.
    CGrabber probe(m_usbModule.get(), bits, nullptr, 3);
    if (!probe.GetFrameSizeFromHeader(width, height, readLength)) {
        DRIVER_ERROR(m_messages, "GetFrameSizeFromHeader() error. Get frame size from header fail.");
        return false;
    }
    return true;
}

bool LynxDevice::UpdateSupportVideoMode()
{
    std::uint8_t version = 0;
    if (!m_usbModule->GetFirmwareVer(&version, true)) return true;  // no firmware yet: no modes to learn
    // Cleared before probing, so a failure below leaves an empty list and no outdated modes. The
    // early return above keeps the list as it was.
    m_videoModes.clear();
    if (!SetPreviewMode(true)) return false;
    WaitMs(500);
    std::uint32_t width = 0, height = 0, readLength = 0;
    std::int32_t bits = 0;
    double rate = 0;
    const char* failure = nullptr;
    // The chain stops at the first failure and records only its text, so that one exit below can
    // turn preview off again for all three cases.
    if (!GetFrameSizeFromHeader(&width, &height, &readLength)) {
        failure = "UpdateSupportVideoMode() error. Get frame size from header fail.";
    } else if (!GetSensorBitDepth(&bits)) {
        failure = "UpdateSupportVideoMode() error. Get bit depth fail.";
    } else if (!GetVoutDispSize(&rate)) {
        failure = "UpdateSupportVideoMode() error. Get frame rate fail.";
    }
    if (failure != nullptr) {
        DRIVER_ERROR(m_messages, "%s", failure);
        SetPreviewMode(false);
        return false;
    }
    SetPreviewMode(false);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // Such a board offers the same data in two forms: a 1280 wide 10-bit image is listed as GRAY16
    // at 1280 and as the joined format at 640, with two samples in each pixel.
    if (m_model == kLynx100 && (bits == 10 || bits == 12)) {
        // The rate is cut here but rounded in the other branch: 59.9 becomes 59 here and 60 there.
        const int fps = static_cast<int>(rate);
        m_videoModes.push_back({ONI_PIXEL_FORMAT_GRAY16, w, h, fps});
        m_videoModes.push_back({static_cast<OniPixelFormat>(kLynxPixelFormatJoined), w / 2, h, fps});
    } else {
        // 10 and 12 bits on the other model, like 14 and 16 on either, fall through to GRAY16.
        const int format = bits == 8 ? ONI_PIXEL_FORMAT_GRAY8
                           : (bits == 20 || bits == 24) ? kLynxPixelFormatJoined
                                                        : ONI_PIXEL_FORMAT_GRAY16;
        m_videoModes.push_back({static_cast<OniPixelFormat>(format), w, h, static_cast<int>(std::lround(rate))});
    }
    return true;
}
