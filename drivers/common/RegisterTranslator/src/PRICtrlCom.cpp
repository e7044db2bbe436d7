/*
 * Carries register bytes to the board access, one transfer at a time. Read and Write take the
 * transfer lock, let OpenForTransfer open and check the board, and turn a nonzero I2C result into
 * a client message and false. With send_mode 2 or more they touch no board state first, so
 * EnsureOpen must have run before.
 */
#include "RegisterTranslator/PRICtrlCom.h"

#include "regmodel/ElapsedTimer.h"

namespace reg {

namespace {

constexpr std::uint32_t kReadTimeoutMs = 1000;

}  // namespace

CPRICtrlCom::CPRICtrlCom(CBoardAccessIF* board, const VkrBoardVariant& variant)
    : m_defaultSlave(variant.boardSlave),
      m_board(board),
      m_variant(variant),
      m_slaveTable1(variant.slaveTableSize, 0),
      m_slaveTable2(variant.slaveTableSize, 0)
{
}

bool CPRICtrlCom::EnsureOpen()
{
    std::lock_guard lock(m_transferLock);
    return m_board->CheckBoardOpen();
}

std::uint32_t CPRICtrlCom::SlaveOf(std::uint64_t address) const
{
    // Address 0x5000001234 reaches register 0x1234 on slave 0x50; plain 0x1234 goes to the default
    // slave.
    const auto slave = static_cast<std::uint32_t>((address >> 32) & 0xFF);
    return slave != 0 ? slave : m_defaultSlave;
}

bool CPRICtrlCom::OpenForTransfer(const CRegisterTranslatorConfig& configuration)
{
    if (configuration.send_mode >= 2) return true;
    // The caller holds the transfer lock, which opening takes too.
    m_board->CheckBoardOpen();
    // The result of opening is ignored; this check alone decides whether the transfer goes ahead.
    return m_board->CheckBoard();
}

bool CPRICtrlCom::Write(std::uint64_t address, const std::uint8_t* data, std::uint32_t count,
                        const CRegisterTranslatorConfig& configuration)
{
    std::lock_guard lock(m_transferLock);
    if (!OpenForTransfer(configuration)) return false;
    if (m_board->I2cWrite(SlaveOf(address), static_cast<std::uint32_t>(address), data, count) != 0) {
        m_board->LogClientMessage("[ERR] USB I2C Write Err");
        return false;
    }
    return true;
}

bool CPRICtrlCom::Read(std::uint64_t address, std::uint8_t* buffer, std::int32_t count,
                       const CRegisterTranslatorConfig& configuration)
{
    std::lock_guard lock(m_transferLock);
    // Refused before the board is opened, so a bad count logs no message.
    if (count < 1 || count > kMaxReadCount) return false;
    if (!OpenForTransfer(configuration)) return false;
    if (m_board->I2cRead(SlaveOf(address), static_cast<std::uint32_t>(address), buffer,
                         static_cast<std::uint32_t>(count), kReadTimeoutMs) != 0) {
        m_board->LogClientMessage("[ERR] USB I2C Read Err");
        return false;
    }
    return true;
}

void CPRICtrlCom::WaitDevice(std::uint32_t key, const CRegisterTranslatorConfig& configuration)
{
    // Without an entry for the key this returns at once; the transfer lock is not taken here.
    if (const WaitEntry* entry = configuration.FindDevWait(key)) BusyWaitMilliseconds(entry->first);
}

}  // namespace reg
