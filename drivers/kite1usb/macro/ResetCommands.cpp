/*
 * Runs the reset macros: one sends a reset to the board, the other only stores a byte. The
 * assertion command looks the storing command up when it needs the byte, so a macro sets the byte
 * before it asserts. After a reset that succeeded, a board of the KITE2 family with a MIPI
 * interface is given its MIPI mode again.
 */
#include "ResetCommands.h"

#include <chrono>
#include <string>

#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"
#include "tq/clock.h"

using namespace kite_macro;

namespace {

constexpr std::uint32_t kResetKite2Family = 3;  // board feature
constexpr std::uint32_t kMipiInterface = 4;
constexpr auto kMipiRestoreWait = std::chrono::milliseconds(500);
constexpr std::uint8_t kResetLine = 1;

// The MIPI mode a board comes out of reset with: slave 0, 4 lanes, control
// flag 0, 10 bits, phase 1, no option.
struct MipiMode
{
    std::uint8_t slave;
    std::uint32_t lanes, controlFlag, bitWidth, phase, option;
};
constexpr MipiMode kMipiAfterReset{0, 4, 0, 10, 1, 0};

}  // namespace

CMacroCategoryCmdReset_Assertion::CMacroCategoryCmdReset_Assertion(CBoardModuleIF* board)
    : KiteCommand("reset", "assertion", false, true), m_board(board)
{
}

bool CMacroCategoryCmdReset_Assertion::vfRun(CMacroPropertyIF* call)
{
    std::int32_t kind = 0;
    std::int32_t value = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 2}, kind) || !call->vfGetAssignedInt(0, 1, &value))
        return false;
    // Assert has already reported its error to the call, and a failed reset doesn't go on to the
    // MIPI mode.
    if (!Assert(call, kind, value)) return false;
    if (m_board->IsSupported(kResetKite2Family)) RestoreMipiMode();
    return SucceedResult(*call);
}

bool CMacroCategoryCmdReset_Assertion::Assert(CMacroPropertyIF* call, std::int32_t kind, std::int32_t value)
{
    bool ok = false;
    if (kind == 0) {
        // A missing reset.sw_reset_config counts as its initial 0.
        const auto* config = FindCommand<CMacroCategoryCmdReset_SwResetConfig>(*this, "reset", "sw_reset_config");
        // The condition covers both tests: the stored byte is used on a KITE2 family board that
        // has the config command, and 0 is sent otherwise.
        const std::uint8_t sw = m_board->IsSupported(kResetKite2Family) && config != nullptr ? config->GetValue() : 0;
        ok = m_board->FPGACmdResetSwitch(kResetLine, sw);
    } else if (kind == 1) {
        ok = m_board->FPGACmdSensorReset(value != 0 ? 1 : 0, 0);
    } else {
        // Kind 2 passes the argument range in vfRun and ends here.
        return FailResult(*call, "not supported this category command now.");
    }
    return ok || FailResult(*call, kHwAccessErrorDot);
}

void CMacroCategoryCmdReset_Assertion::RestoreMipiMode()
{
    std::string version;
    std::uint32_t interfaceCode = 0;
    m_board->FPGACmdGetRTLVer(version, &interfaceCode);
    // The interface code counts only when a version came back with it.
    if (version.empty() || interfaceCode != kMipiInterface) return;
    // The pause lies between the reset and the mode command, and holds the macro up for half a
    // second.
    tq::clock::sleep_for(kMipiRestoreWait);
    const MipiMode& m = kMipiAfterReset;
    m_board->FPGACmdModeMIPI(m.slave, m.lanes, m.controlFlag, m.bitWidth, m.phase, m.option);
}

CMacroCategoryCmdReset_SwResetConfig::CMacroCategoryCmdReset_SwResetConfig()
    : KiteCommand("reset", "sw_reset_config", false, false)
{
}

bool CMacroCategoryCmdReset_SwResetConfig::vfRun(CMacroPropertyIF* call)
{
    std::int32_t value = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 255}, value) || !call->vfCheckNoAssignedValue(false))
        return false;
    // The range 0 to 255 makes the cast lossless. The byte stays until the next call, so one
    // setting serves several resets.
    m_value = static_cast<std::uint8_t>(value);
    return true;
}
