// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include "kite1usb/AccessLog.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorRegDataTable.h"
#include "oniutil/log.h"

namespace {

// With this limit and the address limit below, the later casts to eight and sixteen bits lose
// nothing. They also keep address + count - 1 from wrapping: its largest value is 0xFFFF + 255 - 1
// = 0x100FD.
constexpr std::uint32_t kMaxSlave = 0xFF;
constexpr std::uint32_t kAddressEnd = 0x10000;
constexpr std::uint32_t kMaxCount = 255;
constexpr std::uint32_t kLastAddress8 = 0xFF;
constexpr std::uint32_t kLastAddress16 = 0xFFFF;

// One board transfer of the register commands: its bool, or the transport's
// exception taken as a failure, which is logged.
template <class Transfer>
bool Guarded(CBoardModule* board, const char* operation, std::uint8_t slave, std::uint32_t reg, Transfer transfer)
{
    // A missing board, as after Teardown, fails here without a log line, before the transfer is
    // called.
    if (board == nullptr) return false;
    try {
        // A false result and a thrown EUSBModuleException both fall through to the one log line
        // below; other exception types pass on to the caller. The register number serves only that
        // message, as the transfer carries its own copy of the address.
        if (transfer(*board)) return true;
    } catch (EUSBModuleException) {
    }
    xnLogError(kBoardAccessMask, "Failed to %s: slave=0x%0X regAddr=0x%X", operation, slave, reg);
    return false;
}

}  // namespace

bool KiteBoardAccess::ReadByte8(std::uint8_t slave, std::uint8_t address, std::uint8_t* value)
{
    // I2CRead hands back the byte itself, so a failure can only arrive as an exception. The
    // assignment is then skipped and the caller's value stays as it was.
    return Guarded(m_mainBoard.get(), "I2CRead", slave, address, [&](CBoardModule& board) {
        *value = board.I2CRead(slave, address);
        return true;
    });
}

bool KiteBoardAccess::ReadByte16(std::uint8_t slave, std::uint16_t address, std::uint8_t* value)
{
    return Guarded(m_mainBoard.get(), "I2CRead16", slave, address, [&](CBoardModule& board) {
        *value = board.I2CRead16(slave, address);
        return true;
    });
}

bool KiteBoardAccess::WriteByte8(std::uint8_t slave, std::uint8_t address, std::uint8_t value)
{
    // Unlike the reads, a write reports failure in two ways, by its bool or by an exception, and
    // Guarded turns both into false.
    return Guarded(m_mainBoard.get(), "I2CWrite", slave, address,
                   [&](CBoardModule& board) { return board.I2CWrite(slave, address, value); });
}

bool KiteBoardAccess::WriteByte16(std::uint8_t slave, std::uint16_t address, std::uint8_t value)
{
    return Guarded(m_mainBoard.get(), "I2CWrite16", slave, address,
                   [&](CBoardModule& board) { return board.I2CWrite16(slave, address, value); });
}

// Settles whether a whole transfer may start, before any byte moves. The wide flag is set only
// once slave, address, buffer and count have passed, so callers may use it only after
// ONI_STATUS_OK.
OniStatus KiteBoardAccess::CheckRegisterRange(std::uint32_t slave, std::uint32_t address, const void* buffer,
                                              std::uint32_t count, bool& wide)
{
    if (slave > kMaxSlave || address >= kAddressEnd) {
        xnLogError(kBoardAccessMask, "Unexpected parameter: Out of range parameter(0x%X)",
                   slave > kMaxSlave ? slave : address);
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The null test comes before the count test, so a null buffer is refused even when the count
    // is 0.
    if (buffer == nullptr) {
        xnLogError(kBoardAccessMask, "Invalid parameter: buffer is null pointer");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (count == 0 || count > kMaxCount) {
        xnLogError(kBoardAccessMask, "Unexpected parameter: Out of range parameter(num=%u)", count);
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The sensor's own slave in I2C mode takes 16-bit register addresses.
    wide = m_dataTable && m_dataTable->GetIfMode() == SENSOR_IF_I2C && m_dataTable->GetSlaveAddress() == slave;
    // The count is at least 1 here, so the subtraction cannot go below the address. With 8-bit
    // addressing, 0xF0 and count 16 end at 0xFF and pass, while count 17 ends at 0x100 and is
    // refused. With 16-bit addressing, 0xFFFF passes only with count 1.
    const std::uint32_t last = address + count - 1;
    if (last > (wide ? kLastAddress16 : kLastAddress8)) {
        xnLogError(kBoardAccessMask, "Unexpected parameter: Out of range parameter(0x%X - 0x%X)", address, last);
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

template <class Transfer>
OniStatus KiteBoardAccess::EachByte(std::uint32_t count, Transfer transfer)
{
    // Every byte is tried; one that failed makes the whole a failure, so a
    // partly moved buffer is never reported as good.
    bool allMoved = true;
    // The transfer stands left of && so that it runs even after an earlier failure; swapped, the
    // first failed byte would end all further transfers.
    for (std::uint32_t i = 0; i < count; ++i) allMoved = transfer(i) && allMoved;
    return allMoved ? ONI_STATUS_OK : ONI_STATUS_ERROR;
}

OniStatus KiteBoardAccess::ReadRegister(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                                        std::uint32_t count)
{
    bool wide = false;
    // ONI_STATUS_OK is zero, so the branch is taken only for a refusal, which goes back unchanged.
    if (const OniStatus refused = CheckRegisterRange(slave, address, buffer, count, wide)) return refused;
    const auto device = static_cast<std::uint8_t>(slave);
    return EachByte(count, [&](std::uint32_t i) {
        std::uint8_t value = 0;
        const std::uint32_t reg = address + i;
        const bool read = wide ? ReadByte16(device, static_cast<std::uint16_t>(reg), &value)
                               : ReadByte8(device, static_cast<std::uint8_t>(reg), &value);
        // A failed byte leaves its place in the buffer untouched, while the bytes around it are
        // still filled in.
        if (read) buffer[i] = value;
        return read;
    });
}

OniStatus KiteBoardAccess::WriteRegister(std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                                         std::uint32_t count)
{
    bool wide = false;
    if (const OniStatus refused = CheckRegisterRange(slave, address, data, count, wide)) return refused;
    const auto device = static_cast<std::uint8_t>(slave);
    return EachByte(count, [&](std::uint32_t i) {
        const std::uint32_t reg = address + i;
        // The range check has already held the last register within the chosen width, so the
        // narrowing cast cannot wrap round to a low register.
        return wide ? WriteByte16(device, static_cast<std::uint16_t>(reg), data[i])
                    : WriteByte8(device, static_cast<std::uint8_t>(reg), data[i]);
    });
}

bool KiteBoardAccess::GetRTLVersion(std::string& text)
{
    if (!m_mainBoard) return false;
    try {
        m_mainBoard->FPGACmdGetRTLVer(text, nullptr);
        return true;
    } catch (EUSBModuleException) {
        xnLogError(kBoardAccessMask, "Failed to FPGACmdGetRTLVer");
        return false;
    }
}

bool KiteBoardAccess::GetFPGAVersion(std::string& text)
{
    if (!m_mainBoard) return false;
    std::uint8_t extra1 = 0, extra2 = 0;
    try {
        // As in Guarded, a false result and an exception share the log line below.
        if (m_mainBoard->FPGACmdGetFPGAVer(text, &extra1, &extra2)) return true;
    } catch (EUSBModuleException) {
    }
    xnLogError(kBoardAccessMask, "Failed to FPGACmdGetFPGAVer");
    return false;
}
