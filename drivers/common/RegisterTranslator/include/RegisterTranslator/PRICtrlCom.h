#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorConfig.h"
#include "board/BoardAccess.h"

namespace reg {

// The I2C transport of the register translator: every register byte passes
// its Read and Write, one transfer at a time under the transfer lock, to the
// board access. It also owns the def dump file.
//
// Transfer address: bits 0..31 the register address, bits 32..39 the I2C
// slave (0: the default slave), bits 40..63 ignored.
class CPRICtrlCom
{
public:
    static constexpr std::uint32_t kInitialSensorSlave = 0x20;
    // Dump mask bits.
    static constexpr std::uint32_t kDumpTranslatorLines = 1;
    static constexpr std::uint32_t kDumpApiWrites = 2;
    // Read counts outside 1..kMaxReadCount are refused without a transfer.
    static constexpr std::int32_t kMaxReadCount = 256;

    CPRICtrlCom(CBoardAccessIF* board, const VkrBoardVariant& variant);
    CPRICtrlCom(const CPRICtrlCom&) = delete;
    CPRICtrlCom& operator=(const CPRICtrlCom&) = delete;
    // Closes a dump file still open.
    virtual ~CPRICtrlCom();

    bool EnsureOpen();
    bool Write(std::uint64_t address, const std::uint8_t* data, std::uint32_t count,
               const CRegisterTranslatorConfig& configuration);
    bool Read(std::uint64_t address, std::uint8_t* buffer, std::int32_t count,
              const CRegisterTranslatorConfig& configuration);
    // Busy-waits the first value of the first device wait keyed by `key`.
    void WaitDevice(std::uint32_t key, const CRegisterTranslatorConfig& configuration);

    // The def dump file; each sets LastDumpStatus (an IcfStatus number).
    // A file that cannot be opened leaves errno telling why. A dump named
    // as the process's standard output or standard error continues it, in
    // order with what the program prints there; one named as a standard
    // stream that cannot be written (closed, or read-only) is refused
    // (EBADF).
    bool OpenDumpFile(const char* name, std::uint32_t mask);
    bool CloseDumpFile();
    bool WriteDump(const char* text, std::uint32_t length, std::uint32_t bits);
    std::uint32_t LastDumpStatus() const;
    // Whether a write to the dump file open now failed (LastDumpStatus
    // tells only of the last write).
    bool DumpWriteFailed() const;
    std::uint32_t GetDumpMask() const;

    std::recursive_mutex& GetTransferLock() { return m_transferLock; }
    const CRegisterTranslatorConfig& GetConfig() const { return m_config; }
    std::uint32_t GetDefaultSlave() const { return m_defaultSlave; }
    void SetDefaultSlave(std::uint32_t slave) { m_defaultSlave = slave; }
    CBoardAccessIF* GetBoard() const { return m_board; }
    const VkrBoardVariant& GetVariant() const { return m_variant; }

    // Slave addresses the VKR commands read and write.
    std::uint32_t GetSensorSlave() const { return m_sensorSlave; }
    void SetSensorSlave(std::uint32_t slave) { m_sensorSlave = slave; }
    std::uint32_t GetSecondSlave() const { return m_secondSlave; }
    void SetSecondSlave(std::uint32_t slave) { m_secondSlave = slave; }
    // Per-mask slave tables of target kinds 1 and 2 (the variant's size).
    std::vector<std::uint32_t>& GetSlaveTable(int kind) { return kind == 1 ? m_slaveTable1 : m_slaveTable2; }

private:
    std::uint32_t SlaveOf(std::uint64_t address) const;
    // Opens the board as a transfer needs under `send_mode` below 2; false
    // when the board is not open afterwards.
    bool OpenForTransfer(const CRegisterTranslatorConfig& configuration);

    std::recursive_mutex m_transferLock;
    CRegisterTranslatorConfig m_config;
    std::uint32_t m_defaultSlave;
    CBoardAccessIF* m_board;
    const VkrBoardVariant m_variant;
    mutable std::mutex m_dumpLock;
    int m_dumpFile = -1;
    // The standard stream the dump file writes into, or null.
    std::FILE* m_dumpStandardStream = nullptr;
    std::uint32_t m_dumpMask = 0;
    std::uint32_t m_dumpStatus = 0;
    bool m_dumpWriteFailed = false;
    std::uint32_t m_sensorSlave = kInitialSensorSlave;
    std::uint32_t m_secondSlave = 0;
    std::vector<std::uint32_t> m_slaveTable1;
    std::vector<std::uint32_t> m_slaveTable2;
};

}  // namespace reg
