/*
 * Checks the integer arguments of a macro call and passes them to board operations, keeping
 * nothing between calls. A call that fails the argument checks returns before the board is
 * touched, and a board operation that answers false becomes the hardware error on the call. The
 * two mode-change commands share one vfRun and differ only in the property name and the board
 * member function they give the base constructor.
 */
#include "ComCommands.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"

// The com commands that set board clocks at once.
using namespace kite_macro;

CMacroCategoryCmdCom_PllClockCtrl::CMacroCategoryCmdCom_PllClockCtrl(CBoardModuleIF* board)
    : KiteCommand("com", "pll_clock_ctrl", false, false), m_board(board)
{
}

bool CMacroCategoryCmdCom_PllClockCtrl::vfRun(CMacroPropertyIF* call)
{
    std::int32_t v[6] = {};
    if (!ArgCount(*call, 6, 6) || !ReadIntArgs(*call, {{0, 3}, {0, 5}, {0, 255}, {0, 255}, {0, 1}, {0, 255}}, v) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    const auto a = static_cast<std::uint32_t>(v[0]);
    const std::uint8_t adjust = m_board->GetAdjustByte(a, v[1] != 0 ? 1 : 0);
    // The sum is kept to one byte, so it wraps: an adjust byte of 240 and an argument of 32 make
    // 272, which is sent as 16.
    const std::uint32_t corrected = (adjust + static_cast<std::uint32_t>(v[3])) & 0xFF;
    // The last two values are passed in swapped order: v[5] goes ahead of the 0/1 flag v[4].
    const bool ok = m_board->FPGACmdPllClockCtrl(a, static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
                                                 corrected, static_cast<std::uint32_t>(v[5]), v[4] != 0 ? 1 : 0);
    return FinishResult(*call, ok, kHwAccessError);
}

CComBoardFlagCommand::CComBoardFlagCommand(const char* property, CBoardModuleIF* board, Operation operation)
    : KiteCommand("com", property, false, false), m_board(board), m_operation(operation)
{
}

bool CComBoardFlagCommand::vfRun(CMacroPropertyIF* call)
{
    std::int32_t flag = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 1}, flag) || !call->vfCheckNoAssignedValue(false))
        return false;
    return FinishResult(*call, (m_board->*m_operation)(static_cast<std::uint8_t>(flag)), kHwAccessError);
}

CMacroCategoryCmdCom_ModeChangeExtClock::CMacroCategoryCmdCom_ModeChangeExtClock(CBoardModuleIF* board)
    : CComBoardFlagCommand("mode_change_ext_clock", board, &CBoardModuleIF::FPGACmdModeChangeExtClock)
{
}

CMacroCategoryCmdCom_ModeChangeDviStop::CMacroCategoryCmdCom_ModeChangeDviStop(CBoardModuleIF* board)
    : CComBoardFlagCommand("mode_change_dvi_stop", board, &CBoardModuleIF::FPGACmdModeChangeDviStop)
{
}
