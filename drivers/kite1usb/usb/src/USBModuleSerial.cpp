/*
 * Passes I2C and SPI transfers through one vendor request, 0xFA, where the selector in the value
 * field tells the two buses apart. The two public calls just choose parameters for SerialControl,
 * which sends a 64-byte block out and, when the bus or the read length calls for it, reads a
 * 64-byte block back. The caller's buffer is written last, after the transfers have succeeded and
 * the response code is zero.
 */
#include <algorithm>
#include <cstring>

#include "UsbLog.h"
#include "kite1usb/USBModule.h"

namespace {

constexpr std::uint8_t kSerialControl = 0xFA;
constexpr std::uint16_t kI2CSelector = 0xC800;
constexpr std::uint16_t kSPISelector = 0xC801;
constexpr std::uint32_t kSerialLimit = 60;
constexpr std::uint32_t kHeaderSize = 4;

}  // namespace

bool CUSBModule::I2CControl(std::uint8_t slave, std::uint32_t writeLength, std::uint32_t readLength,
                            const std::uint8_t* writeData, std::uint8_t* readBuffer)
{
    return SerialControl("I2CControl", kI2CSelector, slave, writeLength, readLength, false, writeData, readBuffer);
}

bool CUSBModule::SPIControl(std::uint32_t writeLength, std::uint32_t readLength, const std::uint8_t* writeData,
                            std::uint8_t* readBuffer)
{
    return SerialControl("SPIControl", kSPISelector, 0, writeLength, readLength, true, writeData, readBuffer);
}

// Stage 1 sends the header and the data; stage 2 fetches the response code,
// the count and the data. A write-only I2C transfer has no stage 2, and the
// echo of stage 1 (our own slave address) is no response code.
bool CUSBModule::SerialControl(const char* label, std::uint16_t selector, std::uint8_t firstByte,
                               std::uint32_t writeLength, std::uint32_t readLength, bool readStageAlways,
                               const std::uint8_t* writeData, std::uint8_t* readBuffer)
{
    // Must precede the memcpy below: 4 header bytes plus at most 60 data bytes just fill the
    // 64-byte stage block. It also keeps each length within its own byte of the index.
    if (writeLength > kSerialLimit || readLength > kSerialLimit) return false;
    std::uint8_t stage[kHeaderSize + kSerialLimit] = {};
    stage[0] = firstByte;
    if (writeData != nullptr) std::memcpy(stage + kHeaderSize, writeData, writeLength);
    // Write length in the low byte, read length in the high byte: 3 written and 0 read give
    // 0x0003, 2 and 2 give 0x0202.
    const auto writeIndex = static_cast<std::uint16_t>((writeLength & 0xFF) | readLength << 8);
    if (!SeqVendorOrClass(label, false, kSerialControl, selector, writeIndex, stage, sizeof stage, nullptr, nullptr)) {
        return false;
    }
    if (!readStageAlways && readLength == 0) return true;
    std::uint8_t reply[kHeaderSize + kSerialLimit] = {};
    std::uint32_t replyLength = sizeof reply;
    if (!SeqVendorOrClass(label, true, kSerialControl, selector, static_cast<std::uint16_t>(readLength << 8), nullptr,
                          0, reply, &replyLength)) {
        return false;
    }
    if (reply[0] != 0) {
        xnLogError(kKiteUsbMask, "CUSBModule::%s response error (code:%02Xh).", label, reply[0]);
        return false;
    }
    if (readBuffer != nullptr && readLength > 0) {
        // The smaller count wins, so a device count above readLength cannot overrun the caller's
        // buffer.
        std::memcpy(readBuffer, reply + kHeaderSize, std::min<std::uint32_t>(reply[3], readLength));
    }
    return true;
}
