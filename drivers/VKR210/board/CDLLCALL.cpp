/*
 * Opens one board through the client library's function table, learns from its registers which
 * transfer rules it needs, and applies those rules to the I2C calls that follow. Open runs
 * LearnBoard, which sets the architecture and the burst flags; I2cWrite and I2cRead consult them
 * to pass a range on whole or byte by byte, and both end in WriteRaw or ReadRaw, where the library
 * is called and the result logged. The recursive board lock covers these paths, so they can nest.
 * SetBurstMode is separate from the flags: it counts the nested users of the board's burst
 * register.
 */
#include "board/CDLLCALL.h"

#include <algorithm>
#include <array>

#include "binding/DllApi.h"
#include "board/BoardFunctions.h"
#include "board/CAutoEnterLeave.h"
#include "oniutil/log.h"

namespace {

// Slave addresses (bits 23..16 of a register address) of the sensors a VKR
// board reaches.
constexpr std::array<std::uint8_t, 25> kSensorSlaves = {0x20, 0x22, 0x24, 0x30, 0x34, 0x36, 0x38, 0x58, 0x5A,
                                                        0x5C, 0x5E, 0xA0, 0xA2, 0xA4, 0xA6, 0xA8, 0xAA, 0xAC,
                                                        0xAE, 0xB0, 0xB2, 0xB4, 0xB6, 0xB8, 0xBE};

// Garnet reads a sensor byte after a dummy write to its address with this bit.
constexpr std::uint32_t kWriteReadReadBit = 0x10000;

}  // namespace

// The log is built from the member driverFolder_, because the parameter has been moved from by
// then; this relies on driverFolder_ being declared before log_. The configuration is held by
// reference and must outlive the board.
CDLLCALL::CDLLCALL(std::uint32_t deviceIndex, std::string driverFolder, const VkrBoardConfig& config)
    : deviceIndex_(deviceIndex), driverFolder_(std::move(driverFolder)), config_(config), log_(driverFolder_, deviceIndex)
{
}

CDLLCALL::~CDLLCALL()
{
    // A client-library entry left open would refuse the next open of this
    // index.
    if (openState_ == 1) Close();
}

std::uint32_t CDLLCALL::Open(bool reopen, std::uint64_t frameSize, std::uint32_t transferLength,
                             std::uint32_t numPendingReads)
{
    CAutoEnterLeave lock(lock_);
    if (openState_ == 1) {
        if (!reopen) return 0;
        Close();
    }
    const DllApi* api = DllApi::Get();
    // A missing open entry has its own code, 1167, unlike the 4319 that transfers return.
    if (api == nullptr || api->mdevpipe_open == nullptr) return kMissingOpen;
    // A size of 0 or 500000000 becomes 400000000, and 100 becomes 256.
    const std::uint64_t size = frameSize == 0 || frameSize > kMaxOpenFrameSize
                                   ? kMaxOpenFrameSize
                                   : std::max<std::uint64_t>(frameSize, kMinOpenFrameSize);
    const std::uint32_t result =
        api->mdevpipe_open(deviceIndex_, size, nullptr, nullptr, transferLength, numPendingReads & 0xFF, 0, 0);
    if (result == 0) {
        // Must be set before LearnBoard: its register reads call CheckBoardOpen, which comes back
        // into Open and has to find the board open, or the two would call each other without end.
        // Registers that cannot be read do not fail the open.
        openState_ = 1;
        LearnBoard();
    }
    return result;
}

// The architecture decides the sensor-read rule, the FPGA version whether the
// board bursts; both are learnt once per open.
void CDLLCALL::LearnBoard()
{
    const char* mask = config_.logMasks.dllCall;
    // The Cobalt rules are set first, so the branches for a failed read or an unknown value only
    // have to log.
    architecture_ = kArchitectureCobalt;
    disableWriteReadRead_ = 1;
    if (config_.architecture == VkrArchitectureRule::FixedCobalt) {
        xnLogInfo(mask, "Architecture: Cobalt[0x%X]", architecture_);
    } else {
        std::string name;
        std::uint32_t value = 0;
        if (!ReadArchitecture(name, value, *this)) {
            xnLogWarning(mask, "Architecture: Cobalt (Couldn't read)");
        } else if (value == kArchitectureGarnet) {
            architecture_ = kArchitectureGarnet;
            disableWriteReadRead_ = 0;
            xnLogInfo(mask, "Architecture: Garnet[0x%X]", value);
        } else if (value == kArchitectureCobalt) {
            xnLogInfo(mask, "Architecture: Cobalt[0x%X]", value);
        } else {
            xnLogInfo(mask, "Architecture: Cobalt[0x%X] (Unknown)", value);
        }
    }
    std::string text;
    std::uint32_t version = 0;
    // Needs the architecture settled above, since the two kinds keep their FPGA version in
    // different registers.
    const bool read =
        IsGarnet() ? ReadFpgaVersionGarnet(text, version, *this) : ReadFpgaVersionCobalt(text, version, *this);
    fpgaVersion_ = read ? static_cast<std::uint16_t>(version) : 0;
    // A Garnet board bursts only at version 0xFFFF. When its version cannot be read it counts as
    // 0, so sensor transfers fall back to single bytes.
    const bool burst = architecture_ == kArchitectureCobalt || fpgaVersion_ == 0xFFFF;
    burstRead_ = burst ? 1 : 0;
    burstWrite_ = burstRead_;
    burstCount_ = 0;
    // The register's content after an open is not known, so the next SetBurstMode call writes it
    // whatever the count says.
    burstRegisterKnown_ = false;
    xnLogInfo(mask, "FPGA ver. 0x%X", fpgaVersion_);
    xnLogInfo(mask, "Burst read [%d], Burst write [%d], Disable WRR [%d]", burstRead_, burstWrite_,
              disableWriteReadRead_);
}

void CDLLCALL::Close()
{
    CAutoEnterLeave lock(lock_);
    const DllApi* api = DllApi::Get();
    if (api != nullptr && api->mdevpipe_close != nullptr) api->mdevpipe_close(deviceIndex_);
    // Marked closed even when the library has no close entry. The burst flags keep their old
    // values until the next successful open learns them again.
    openState_ = -1;
    architecture_ = kArchitectureCobalt;
}

bool CDLLCALL::CheckBoard()
{
    // Only Open and Close change the state, and they leave it 1 or -1.
    return openState_ == 1;
}

// The leading :: is needed because the member of the same name hides the free function.
bool CDLLCALL::CheckBoardOpen() { return ::CheckBoardOpen(*this); }

std::uint32_t CDLLCALL::I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                 std::uint32_t count)
{
    CAutoEnterLeave lock(lock_);
    if (burstWrite_ != 0 || !IsSensorAddress(address)) return WriteRaw(slave, address, bytes, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Stops at the first failing byte and returns its code; the bytes before it have already
        // been written.
        if (const std::uint32_t result = WriteRaw(slave, address + i, bytes + i, 1); result != 0) return result;
    }
    return 0;
}

std::uint32_t CDLLCALL::I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                                std::uint32_t count, std::uint32_t timeoutMs)
{
    CAutoEnterLeave lock(lock_);
    if (burstRead_ != 0 || !IsSensorAddress(address)) return ReadRaw(slave, address, buffer, count, timeoutMs);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t byteAddress = address + i;
        if (disableWriteReadRead_ == 0) {
            // For address 0x200010 the dummy write goes to 0x210010. The listed sensor slaves are
            // all even, so bit 16 is clear in them and the write cannot land on another listed
            // sensor. The byte is then read twice into the same place, and the second read, shared
            // with the plain case below, is the value that stays.
            const std::uint8_t zero = 0;
            if (const std::uint32_t result = WriteRaw(slave, byteAddress | kWriteReadReadBit, &zero, 1); result != 0) {
                return result;
            }
            if (const std::uint32_t result = ReadRaw(slave, byteAddress, buffer + i, 1, timeoutMs); result != 0) {
                return result;
            }
        }
        if (const std::uint32_t result = ReadRaw(slave, byteAddress, buffer + i, 1, timeoutMs); result != 0) {
            return result;
        }
    }
    return 0;
}

std::uint32_t CDLLCALL::WriteRaw(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                 std::uint32_t count)
{
    CAutoEnterLeave lock(lock_);
    const std::uint32_t result =
        DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_i2c_write, deviceIndex_, slave, address, bytes, count);
    // Logged under the board lock, so the log keeps the order of the transfers; a call that found
    // no library entry is logged too, with code 4319.
    log_.WriteTransfer(false, slave, address, bytes, count, 0, result);
    return result;
}

std::uint32_t CDLLCALL::ReadRaw(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                                std::uint32_t count, std::uint32_t timeoutMs)
{
    CAutoEnterLeave lock(lock_);
    const std::uint32_t result =
        DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_i2c_read, deviceIndex_, slave, address, buffer, count, timeoutMs);
    log_.WriteTransfer(true, slave, address, buffer, count, timeoutMs, result);
    return result;
}

std::uint32_t CDLLCALL::SetBurstMode(bool enable)
{
    CAutoEnterLeave lock(lock_);
    // Only a change between zero and non-zero users reaches the board: two nested enables write 4
    // once, the first disable writes nothing and the second writes 0.
    const bool wasOn = burstCount_ > 0;
    if (enable) {
        ++burstCount_;
    } else if (burstCount_ > 0) {
        --burstCount_;
    }
    const bool isOn = burstCount_ > 0;
    if (burstRegisterKnown_ && wasOn == isOn) return 0;
    const std::uint8_t value = isOn ? kBurstOn : 0;
    const std::uint32_t result = WriteRaw(config_.BoardSlave(), kBurstModeRegister, &value, 1);
    burstRegisterKnown_ = result == 0;
    // A failed enable is not counted, so its caller must not disable. A failed disable stays
    // counted, and since the register is now unknown the next call writes it again.
    if (result != 0 && enable) --burstCount_;
    return result;
}

// Records a wait in the log; nothing sleeps here.
void CDLLCALL::LogWait(std::uint32_t milliseconds) { log_.WriteWait(milliseconds); }

bool CDLLCALL::ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count)
{
    return ::ReadBoardData(slave, address, buffer, count, *this);
}

bool CDLLCALL::WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count)
{
    return ::WriteBoardData(config_.BoardSlave(), address, bytes, count, *this);
}

void CDLLCALL::LogClientMessage(const char* text)
{
    const DllApi* api = DllApi::Get();
    if (api != nullptr && api->devpipe_log_msg != nullptr) api->devpipe_log_msg(text);
}

bool CDLLCALL::IsSensorSlaveAddress(std::uint32_t address)
{
    // The cast keeps the low 8 bits after the shift: 0x00201234 gives 0x20, a sensor, and
    // 0x00010204 gives 0x01, which is not in the list.
    const auto slave = static_cast<std::uint8_t>(address >> 16);
    return std::find(kSensorSlaves.begin(), kSensorSlaves.end(), slave) != kSensorSlaves.end();
}

bool CDLLCALL::IsSensorAddress(std::uint32_t address) const
{
    const std::uint32_t window = address >> 24;
    // The byte for channelCount is the first one past the board's channels, hence the strict upper
    // bound.
    const bool channelWindow = window >= VkrBoardConfig::ChannelByte(0) &&
                               window < VkrBoardConfig::ChannelByte(config_.channelCount);
    return channelWindow || IsSensorSlaveAddress(address);
}
