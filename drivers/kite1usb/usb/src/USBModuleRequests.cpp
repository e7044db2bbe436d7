/*
 * Implements the board's control-pipe commands: resets, I2C, status, FPGA registers and firmware
 * version. Commands without data go through SeqVendor, the rest through SeqVendorOrClass, which
 * adds a 64-byte data stage and retries. Both take an open reference before the transfer and drop
 * it after, and hold m_controlLock so that control transfers run one at a time. The wrappers pack
 * their arguments into the setup packet's value and index fields, then check the reply for the
 * device's own error code, since a transfer can succeed while the operation behind it failed.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UsbLog.h"
#include "kite1usb/USBModule.h"
#include "tq/clock.h"
#include "tq/usb/winusb.h"

using namespace tq::win32;

namespace {

constexpr std::uint32_t kDataStageSize = 64;
constexpr std::uint32_t kTries = 3;
// Its place in the reply depends on the request: byte 1 for I2C reads, byte 0 for I2C writes and
// byte 4 for FPGA reads.
constexpr std::uint8_t kDeviceError = 0x11;

constexpr std::uint8_t kReadFpga = 0xF2;
constexpr std::uint8_t kFirmwareVersion = 0xF3;
constexpr std::uint8_t kTransferBit = 0xF4;
constexpr std::uint8_t kWriteFpga = 0xF5;
constexpr std::uint8_t kResetCpu = 0xF6;
constexpr std::uint8_t kI2CWrite16 = 0xF7;
constexpr std::uint8_t kI2CRead16 = 0xF8;
constexpr std::uint8_t kStatusRead = 0xF9;
constexpr std::uint8_t kI2CWrite8 = 0xFB;
constexpr std::uint8_t kI2CRead8 = 0xFC;
constexpr std::uint8_t kResetFifo = 0xFD;

const char* const kI2CErrorLine = "CI2CRead::vfGetReadBuffer() : Buff[1] is ERR_I2C_MULTIM.";

void SleepMs(std::uint32_t milliseconds)
{
    tq::clock::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The decimal number at the start of `text` (0 when none), as the firmware
// version comparisons read it.
long LeadingNumber(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

}  // namespace

// Sent once, without retry. The label is unused, and as no buffer is passed, `length` must be 0,
// as it is in the callers here.
bool CUSBModule::SeqVendor(const char*, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::uint16_t length)
{
    // The reference keeps m_open valid until the matching release, so the transfer itself needs
    // only m_controlLock and not the open lock.
    if (!AddOpenRef()) return false;
    BOOL ok = FALSE;
    {
        CLocalCriticalSection hold(m_controlLock);
        ULONG transferred = 0;
        ok = WinUsb_ControlTransfer(m_open.usb, {0x40, request, value, index, length}, nullptr, 0, &transferred,
                                    nullptr);
        if (!ok) LogUsbError("CUSBModule::SeqVendor() : USB Control error.", GetLastError());
    }
    ReleaseOpenRef();
    return ok != FALSE;
}

bool CUSBModule::SeqVendorOrClass(const char*, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                  const std::uint8_t* outData, std::uint32_t outLength, std::uint8_t* reply,
                                  std::uint32_t* replyLength)
{
    if (!AddOpenRef()) return false;
    std::uint8_t data[kDataStageSize] = {};
    ULONG transferred = 0;
    bool ok = false;
    {
        CLocalCriticalSection hold(m_controlLock);
        const WINUSB_SETUP_PACKET setup{static_cast<UCHAR>(in ? 0xC0 : 0x40), request, value, index, kDataStageSize};
        for (std::uint32_t attempt = 0; attempt < kTries && !ok; ++attempt) {
            // Refilled on every try because the same buffer serves both directions and a failed
            // transfer may have changed it. Output beyond 64 bytes is cut off, and shorter output
            // is padded with zeros.
            if (outData != nullptr && outLength > 0) std::memcpy(data, outData, std::min(outLength, kDataStageSize));
            ok = WinUsb_ControlTransfer(m_open.usb, setup, data, kDataStageSize, &transferred, nullptr) != FALSE;
            if (!ok) {
                LogUsbError("CUSBModule::SeqVendorOrClass() : USB Control error.", GetLastError());
                LogUsbError("CUSBModule::SeqVendorOrClass() : Retry.", 0);
                // The wait also follows the last failed try, so with the default 100 ms a complete
                // failure spends 300 ms waiting, with m_controlLock held.
                SleepMs(m_retryWaitMs);
            }
        }
        if (!ok) LogUsbError("CUSBModule::SeqVendorOrClass() : Retrying failed.", 0);
    }
    if (ok && reply != nullptr && replyLength != nullptr) {
        // The copy is bounded by the caller's room, the bytes transferred and the buffer. With
        // room for 8 and 64 transferred, 8 bytes are copied but *replyLength becomes 64.
        std::memcpy(reply, data, std::min<std::uint32_t>(*replyLength, std::min<ULONG>(transferred, kDataStageSize)));
        *replyLength = transferred;
    }
    ReleaseOpenRef();
    return ok;
}

std::uint32_t CUSBModule::GetCpuResetValue()
{
    return m_cpuResetValue;
}

bool CUSBModule::ResetFIFO()
{
    return SeqVendor("ResetFIFO", kResetFifo, 0, 0, 0);
}

bool CUSBModule::ResetCPU(std::uint32_t value)
{
    const bool ok = SeqVendor("ResetCPU", kResetCpu, static_cast<std::uint16_t>(value), 0, 0);
    // The CPU restarts only after a request it took.
    if (ok) SleepMs(m_resetWaitMs);
    // Stored whether or not the request succeeded, so GetCpuResetValue gives the last value asked
    // for. The full 32 bits are kept, although only the low 16 are sent.
    m_cpuResetValue = value;
    return ok;
}

bool CUSBModule::SetTransferBit(std::uint32_t value)
{
    // Recorded before the request and kept if it fails, so GetTransferBit reports the last
    // requested value, not one confirmed by the board.
    m_transferBit = value;
    return SeqVendor("SetTransferBit", kTransferBit, static_cast<std::uint16_t>(value), 0, 0);
}

std::uint32_t CUSBModule::GetTransferBit()
{
    return m_transferBit;
}

std::uint8_t CUSBModule::I2CRead(std::uint8_t slave, std::uint8_t reg)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    // Slave and register share the value field: slave 0x50 with register 0x10 gives 0x5010. The
    // data byte comes back in reply[0], the device's error code in reply[1].
    if (!SeqVendorOrClass("I2CRead", true, kI2CRead8, static_cast<std::uint16_t>(slave << 8 | reg), 0, nullptr, 0,
                          reply, &length) ||
        reply[1] == kDeviceError) {
        LogUsbError(kI2CErrorLine, 0);
        throw eUSBModuleI2CReadError;
    }
    return reply[0];
}

std::uint8_t CUSBModule::I2CRead16(std::uint8_t slave, std::uint16_t reg)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    // A 16-bit register does not fit beside the slave, so it travels in the index field and the
    // low byte of value stays 0.
    if (!SeqVendorOrClass("I2CRead", true, kI2CRead16, static_cast<std::uint16_t>(slave << 8), reg, nullptr, 0, reply,
                          &length) ||
        reply[1] == kDeviceError) {
        LogUsbError(kI2CErrorLine, 0);
        throw eUSBModuleI2CReadError;
    }
    return reply[0];
}

bool CUSBModule::I2CWrite(std::uint8_t slave, std::uint8_t reg, std::uint8_t data)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    // Value is packed as in I2CRead, and the data byte fills the high half of index: 0xAB is sent
    // as 0xAB00.
    if (!SeqVendorOrClass("I2CWrite", true, kI2CWrite8, static_cast<std::uint16_t>(slave << 8 | reg),
                          static_cast<std::uint16_t>(data << 8), nullptr, 0, reply, &length) ||
        reply[0] == kDeviceError) {
        LogUsbError(kI2CErrorLine, 0);
        return false;
    }
    return true;
}

bool CUSBModule::I2CWrite16(std::uint8_t slave, std::uint16_t reg, std::uint8_t data)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    // Here the data byte takes the low half of value, because the 16-bit register occupies index.
    return SeqVendorOrClass("I2CWrite", true, kI2CWrite16, static_cast<std::uint16_t>(slave << 8 | data), reg, nullptr,
                            0, reply, &length) &&
           reply[0] != kDeviceError;
}

bool CUSBModule::StatusRead(std::uint8_t* status)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    const bool ok = SeqVendorOrClass("StatusRead", true, kStatusRead, 1, 0, nullptr, 0, reply, &length);
    // A failed transfer yields 0, so callers must test the result to tell that from a real status
    // of 0.
    if (status != nullptr) *status = ok ? reply[0] : 0;
    return ok;
}

bool CUSBModule::ReadFPGAReply(std::uint8_t address, std::uint8_t* reply)
{
    std::uint32_t length = kDataStageSize;
    return SeqVendorOrClass("ReadFPGA", true, kReadFpga, static_cast<std::uint16_t>(address << 8), 0, nullptr, 0, reply,
                            &length);
}

// A device status of 0x11 means the data were not sent: the read fails and
// the caller's bytes stay zero rather than stale.
bool CUSBModule::ReadFPGA(std::uint8_t address, std::uint8_t* data)
{
    std::uint8_t reply[kDataStageSize] = {};
    if (data != nullptr) std::memset(data, 0, 4);
    if (!ReadFPGAReply(address, reply) || reply[4] == kDeviceError) return false;
    if (data != nullptr) std::memcpy(data, reply, 4);
    return true;
}

bool CUSBModule::ReadFPGAWithStatus(std::uint8_t address, std::uint8_t* data, std::uint8_t* status)
{
    std::uint8_t reply[kDataStageSize] = {};
    const bool ok = ReadFPGAReply(address, reply);
    // The data are copied only for status 0; otherwise the caller's bytes keep their old contents.
    // A failed transfer leaves the reply zeroed, so neither output is touched, and a true result
    // alone does not prove that data arrived.
    if (ok && reply[4] == 0 && data != nullptr) std::memcpy(data, reply, 4);
    if (reply[4] != 0 && status != nullptr) *status = reply[4];
    return ok;
}

bool CUSBModule::WriteFPGA(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                           std::uint8_t* out)
{
    const std::uint8_t record[5] = {command, p1, p2, p3, p4};
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    const bool ok = SeqVendorOrClass("WriteFPGA", false, kWriteFpga, 0, 0, record, sizeof record, reply, &length);
    if (out != nullptr) *out = reply[1];
    return ok;
}

// `params` must point to at least four readable bytes.
bool CUSBModule::WriteFPGAParams(std::uint8_t command, const std::uint8_t* params)
{
    return WriteFPGA(command, params[0], params[1], params[2], params[3], nullptr);
}

bool CUSBModule::WriteReadFPGA(std::uint8_t command, std::uint8_t readAddress, std::uint8_t p1, std::uint8_t p2,
                               std::uint8_t p4, std::uint8_t* out)
{
    // The third parameter is always sent as 0. The read follows only a successful write, and just
    // the first of its four bytes is returned; on failure *out is left alone.
    if (!WriteFPGA(command, p1, p2, 0, p4, nullptr)) return false;
    std::uint8_t data[4] = {};
    const bool ok = ReadFPGA(readAddress, data);
    if (ok && out != nullptr) *out = data[0];
    return ok;
}

bool CUSBModule::FWVersion(std::string& text)
{
    std::uint8_t reply[kDataStageSize] = {};
    std::uint32_t length = sizeof reply;
    if (!SeqVendorOrClass("FWVersion", true, kFirmwareVersion, 0, 0, nullptr, 0, reply, &length)) return false;
    char formatted[16];
    // The second number is padded to three digits, so bytes 6 and 5 give "6.005". The longest
    // result, "255.255", fits the buffer.
    std::snprintf(formatted, sizeof formatted, "%u.%03u", reply[0], reply[1]);
    text = formatted;
    return true;
}

void CUSBModule::SetLegacyFirmwareMode(std::uint32_t mode)
{
    m_legacyFirmwareMode = mode;
}

bool CUSBModule::IsLegacyFirmware(bool checkVersion)
{
    // Mode 1 answers true and mode 2 false without asking the board. In other modes the version is
    // read only if checkVersion is set, and an unreadable version counts as not legacy.
    if (m_legacyFirmwareMode == 1) return true;
    if (m_legacyFirmwareMode == 2 || !checkVersion) return false;
    std::string version;
    if (!FWVersion(version) || version.size() < 5) return false;
    const long major = LeadingNumber(version.c_str());
    // Offset 2 skips a one-digit major number and the dot. Decimal parsing reads "005" as 5.
    long minor = LeadingNumber(version.c_str() + 2);
    // A minor number of 100 or more is compared without its hundred: "6.105" becomes 6 and 5,
    // which is legacy, while "6.106" becomes 6 and 6, which is not.
    if (minor >= 100) minor -= 100;
    return major < 6 || (major == 6 && minor < 6);
}
