/*
 * Implements two macro commands that set the sensor clock by assignment. Both parse the call
 * through ReadClockCall and end in FPGACmdClock, which takes a selector and not a frequency. One
 * looks the selector up from a value in Hz, the other passes 0 or 1 straight on.
 */
#include "ClockCommands.h"

#include <cstdint>

#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"

using namespace kite_macro;

namespace {

// The frequencies the board's clock selectors give.
struct ClockFrequency
{
    std::int32_t hz;
    std::uint8_t selector;
};
constexpr ClockFrequency kClockFrequencies[] = {
    {0, 0},        {24000000, 1}, {12000000, 2}, {6000000, 3},  {3000000, 4},   {48000000, 5},
    {27000000, 6}, {54000000, 7}, {72000000, 8}, {74250000, 9}, {37125000, 10},
};

// The unused argument, then the assigned value in `range`.
bool ReadClockCall(CMacroPropertyIF* call, ArgRange range, std::int32_t* assigned)
{
    std::int32_t unused = 0;
    // The count is checked first, so argument 0 is read only when it exists.
    return ArgCount(*call, 1, 1) && ReadIntArg(*call, 0, kAnyValue, unused) &&
           call->vfGetAssignedInt(range.min, range.max, assigned);
}

}  // namespace

CMacroCategoryCmdClock_Freq::CMacroCategoryCmdClock_Freq(CBoardModuleIF* board)
    : KiteCommand("clock", "freq", false, true), m_board(board)
{
}

bool CMacroCategoryCmdClock_Freq::vfRun(CMacroPropertyIF* call)
{
    std::int32_t hz = 0;
    if (!ReadClockCall(call, kAnyValue, &hz)) return false;
    for (const ClockFrequency& known : kClockFrequencies) {
        // Only an exact match counts: 27000000 sends selector 6, while 27000001 falls through to
        // the range error and nothing is sent.
        if (known.hz == hz) return FinishResult(*call, m_board->FPGACmdClock(known.selector), kHwAccessError);
    }
    return FailResult(*call, "clock.freq() assigned value error. (out of range.)");
}

CMacroCategoryCmdClock_Switch::CMacroCategoryCmdClock_Switch(CBoardModuleIF* board)
    : KiteCommand("clock", "switch", false, true), m_board(board)
{
}

bool CMacroCategoryCmdClock_Switch::vfRun(CMacroPropertyIF* call)
{
    std::int32_t on = 0;
    if (!ReadClockCall(call, {0, 1}, &on)) return false;
    // The value doubles as the selector: 0 is the 0 Hz row of the table and 1 the 24 MHz row.
    return FinishResult(*call, m_board->FPGACmdClock(static_cast<std::uint8_t>(on)), kHwAccessError);
}
