/*
 * Turns macro calls into FPGA records or I2C byte transfers on the board object. The commands
 * check their arguments first, so a refused call reaches no hardware. The form of the call then
 * chooses between reading and writing: the argument count for direct.fpga, an assigned value for
 * the I2C pair. The two I2C commands share one template and differ in register width and in the
 * board functions handed to it.
 */
#include "DirectCommands.h"

#include <limits>

#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/USBModuleIF.h"

using namespace kite_macro;

CMacroCategoryCmdDirect_FPGA::CMacroCategoryCmdDirect_FPGA(CBoardModuleIF* board)
    : KiteCommand("direct", "fpga", true, true), m_board(board)
{
}

bool CMacroCategoryCmdDirect_FPGA::vfRun(CMacroPropertyIF* call)
{
    std::int32_t v[5] = {};
    const auto count = ArgCount(*call, 0, 5);
    if (!count || !ReadPresentIntArgs(*call, *count, {kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue}, v) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    // Each value is sent as its low byte.
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(v[i]); };
    if (*count == 1) {
        std::uint8_t d[4] = {};
        if (!m_board->FPGACmdFetch(byte(0), d)) return FailResult(*call, kHwAccessErrorRead);
        // The first byte is widened before its shift, since a promoted int could not hold a set
        // top bit at position 31. Bytes FF FF FF FE give -2 as the result.
        const std::uint32_t value = std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | d[2] << 8 | d[3];
        return call->vfSetResultInt(static_cast<std::int32_t>(value));
    }
    return FinishResult(*call, m_board->FPGACmdSend(byte(0), byte(1), byte(2), byte(3), byte(4), nullptr),
                        kHwAccessErrorWrite);
}

template <class Register>
CDirectI2cCommand<Register>::CDirectI2cCommand(const char* property, CBoardModuleIF* board, Read read, Write write)
    : KiteCommand("direct", property, true, true), m_board(board), m_read(read), m_write(write)
{
}

template <class Register>
bool CDirectI2cCommand<Register>::vfRun(CMacroPropertyIF* call)
{
    // Follows the template's width, 255 or 65535, so the register cast below cuts nothing off.
    constexpr std::uint32_t kLastRegister = std::numeric_limits<Register>::max();
    std::int32_t v[2] = {};
    if (!ArgCount(*call, 2, 2) || !ReadIntArgs(*call, {{0, 255}, {0, kLastRegister}}, v)) return false;
    const auto slave = static_cast<std::uint8_t>(v[0]);
    const auto reg = static_cast<Register>(v[1]);
    if (call->vfCheckNoAssignedValue(true)) {
        // A read has no spare byte value to signal failure, so the exception is caught here and
        // becomes a failed result.
        try {
            return call->vfSetResultInt((m_board->*m_read)(slave, reg));
        } catch (EUSBModuleException) {
            return FailResult(*call, kHwAccessErrorDot);
        }
    }
    std::int32_t value = 0;
    if (!call->vfGetAssignedInt(0, 255, &value)) return false;
    return FinishResult(*call, (m_board->*m_write)(slave, reg, static_cast<std::uint8_t>(value)), kHwAccessErrorDot);
}

// The template's bodies are in this source file, so a further width needs its own line here to
// link elsewhere.
template class CDirectI2cCommand<std::uint8_t>;
template class CDirectI2cCommand<std::uint16_t>;

CMacroCategoryCmdDirect_i2c8::CMacroCategoryCmdDirect_i2c8(CBoardModuleIF* board)
    : CDirectI2cCommand("i2c8", board, &CBoardModuleIF::I2CRead, &CBoardModuleIF::I2CWrite)
{
}

CMacroCategoryCmdDirect_i2c16::CMacroCategoryCmdDirect_i2c16(CBoardModuleIF* board)
    : CDirectI2cCommand("i2c16", board, &CBoardModuleIF::I2CRead16, &CBoardModuleIF::I2CWrite16)
{
}
