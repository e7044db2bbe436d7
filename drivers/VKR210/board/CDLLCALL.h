#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "binding/DllApi.h"
#include "board/BoardAccess.h"
#include "board/I2cLogFile.h"
#include "config/VkrBoardConfig.h"

// One board of a VKR device, reached through the process-wide client-library
// table (DllApi): opens it, learns its architecture and FPGA version, and
// carries every I2C transfer of the driver and of the register model with the
// board's rules (burst mode, byte-wise sensor access), all under one board
// lock that the same thread may take again. Every transfer and wait may be
// written to the board's I2C log.
class CDLLCALL final : public CBoardAccessIF
{
public:
    static constexpr std::uint32_t kArchitectureGarnet = 0x300;
    static constexpr std::uint32_t kArchitectureCobalt = 0xFFFF;
    static constexpr std::uint32_t kArchitectureRegister = 0x10204;
    static constexpr std::uint32_t kGarnetFpgaVersionRegister = 0x10208;
    static constexpr std::uint32_t kBurstModeRegister = 0x40C00;
    static constexpr std::uint8_t kBurstOn = 4;
    static constexpr std::uint32_t kMaxOpenFrameSize = 400000000;
    static constexpr std::uint32_t kMinOpenFrameSize = 256;
    // Codes of a missing client-library entry.
    static constexpr std::uint32_t kMissingEntry = DllApi::kMissingEntry;
    static constexpr std::uint32_t kMissingOpen = 1167;

    // Closed (open state -1), Cobalt assumed, write-read-read disabled.
    CDLLCALL(std::uint32_t deviceIndex, std::string driverFolder, const VkrBoardConfig& config);
    // Closes a board still open.
    ~CDLLCALL();
    CDLLCALL(const CDLLCALL&) = delete;
    CDLLCALL& operator=(const CDLLCALL&) = delete;

    // Without `reopen` an open board stays open (0). `frameSize` 0 or above
    // 400000000 becomes 400000000, else at least 256. After a successful
    // open: architecture, FPGA version and burst flags. The open's code.
    std::uint32_t Open(bool reopen, std::uint64_t frameSize, std::uint32_t transferLength,
                       std::uint32_t numPendingReads);
    void Close();

    // CBoardAccessIF
    bool CheckBoard() override;
    bool CheckBoardOpen() override;
    // Byte by byte to a sensor address while burst write is off.
    std::uint32_t I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                           std::uint32_t count) override;
    // Byte by byte from a sensor address while burst read is off, each byte
    // with write-read-read on Garnet.
    std::uint32_t I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                          std::uint32_t timeoutMs) override;
    void LogWait(std::uint32_t milliseconds) override;
    bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count) override;
    bool WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) override;
    void LogClientMessage(const char* text) override;

    // One client-library transfer, always logged; 4319 without the entry.
    std::uint32_t WriteRaw(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    std::uint32_t ReadRaw(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                          std::uint32_t timeoutMs);
    // Counted: the burst register is written on the first enable and the
    // last disable (every call while its state is unknown).
    std::uint32_t SetBurstMode(bool enable);

    // Reads the driver's settings file: the register-log flag ([TARN]
    // RegisterLog) and the client library's log mask ([devpipe] ErrorLog,
    // InfoLog, DebugLog), which is handed to the library when it is
    // loaded. Returns that mask.
    static std::uint32_t LoadLogSettings(const std::string& driverFolder, const VkrBoardConfig& config);

    // Bits 23..16 hold one of the sensor slave addresses.
    static bool IsSensorSlaveAddress(std::uint32_t address);
    // A sensor slave address, or bits 31..24 naming one of the board's
    // channels.
    bool IsSensorAddress(std::uint32_t address) const;

    std::recursive_mutex& BoardLock() { return lock_; }
    std::uint32_t DeviceIndex() const { return deviceIndex_; }
    const std::string& DriverFolder() const { return driverFolder_; }
    const VkrBoardConfig& Config() const { return config_; }
    int OpenState() const { return openState_; }
    // The state below is read under the board lock.
    std::uint32_t Architecture() const { return architecture_; }
    bool IsGarnet() const { return architecture_ == kArchitectureGarnet; }
    std::uint16_t FpgaVersion() const { return fpgaVersion_; }
    bool BurstRead() const { return burstRead_ != 0; }
    bool BurstWrite() const { return burstWrite_ != 0; }
    bool WriteReadReadDisabled() const { return disableWriteReadRead_ != 0; }

private:
    void LearnBoard();
    std::uint32_t WriteBurstRegister();

    const std::uint32_t deviceIndex_;
    const std::string driverFolder_;
    const VkrBoardConfig& config_;
    I2cLogFile log_;
    std::uint32_t burstCount_ = 0;
    bool burstRegisterKnown_ = false;
    std::recursive_mutex lock_;
    std::uint16_t fpgaVersion_ = 0;
    std::uint8_t burstRead_ = 0;
    std::uint8_t burstWrite_ = 0;
    std::uint8_t disableWriteReadRead_ = 1;
    std::atomic<int> openState_{-1};  // CheckBoard reads it without the board lock
    std::uint32_t architecture_ = kArchitectureCobalt;
};
