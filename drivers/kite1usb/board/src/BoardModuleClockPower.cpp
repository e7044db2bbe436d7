/*
 * Turns camera, clock, power, reset and timing requests into command records. Most methods pass
 * Command a gate, a route and their records, some with a validity check; those that depend on
 * stored state or need a pause send directly. FPGACmdCamSetTarget stores the target that the four
 * camera control commands put in their last parameter. In the timing units the first parameter
 * picks the sub-operation, the last carries sel, and 16-bit values go high byte first.
 */
#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

// MeridianCam control, clocks, power rails, resets and the timing units
// 0x70..0x72: each operation is its kinds, its route and its records.

bool CBoardModule::FPGACmdCamSetTarget(u8 target)
{
    // The gate comes before the range check, so on other kinds even a target above 8 returns true.
    if (!Applies(Gate::MeridianCam)) return true;
    if (target > 8) return false;
    // Stored before the send, so the later control commands use the new target whatever this send
    // returns.
    m_meridianTarget = target;
    return FPGACmdSendWait(Rec(0x20, 0, 0, 0, target));
}

bool CBoardModule::FPGACmdCamCtrl01()
{
    return Command(Gate::MeridianCam, Route::F, {Rec(0x20, 0x01, 0, 0, m_meridianTarget)});
}

bool CBoardModule::FPGACmdCamCtrl02()
{
    return Command(Gate::MeridianCam, Route::F, {Rec(0x20, 0x02, 0, 0, m_meridianTarget)});
}

bool CBoardModule::FPGACmdCamCtrl10()
{
    return Command(Gate::MeridianCam, Route::F, {Rec(0x20, 0x10, 0, 0, m_meridianTarget)});
}

bool CBoardModule::FPGACmdCamCtrl20()
{
    return Command(Gate::MeridianCam, Route::F, {Rec(0x20, 0x20, 0, 0, m_meridianTarget)});
}

bool CBoardModule::FPGACmdCamSetDateTime(u32 year, u32 month, u32 day, u32 hour, u32 minute, u32 second)
{
    // The year has two digits. Year 24, month 3, day 9 at 14:05:30 becomes 0x23 with 0, 24, 3, 9
    // and then 0x23 with 1, 14, 5, 30.
    const bool valid =
        year <= 99 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
    return Command(Gate::MeridianCam, Route::F, {Rec(0x23, 0, year, month, day), Rec(0x23, 1, hour, minute, second)},
                   valid);
}

bool CBoardModule::FPGACmdSensorReset(u32 lineFlag, u32 secondFlag)
{
    // The second flag moves to bit 1, beside the line flag in bit 0. Boards outside the main group
    // get the line flag alone.
    const u32 second = IsMainGroupBoard(CurrentKind()) ? Is1(secondFlag) << 1 : 0;
    return Command(Gate::All, Route::A, {Rec(0x60, Is1(lineFlag) | second)});
}

bool CBoardModule::FPGACmdLegacyParam61(u32 value)
{
    return Command(Gate::NotMain, Route::F, {Rec(0x61, Not1(value))});
}

bool CBoardModule::FPGACmdClock(u8 selector)
{
    return Command(Gate::All, Route::A, {Rec(0x63, selector)});
}

bool CBoardModule::FPGACmdClockEx(u8 value, u8 field, u32 flag, u8 byte)
{
    // The leading 0xFF sets this form apart from FPGACmdClock, which sends its selector in the
    // same place, so a selector of 0xFF would collide. The third parameter holds field in bits 0
    // to 6 and flag in bit 7: field 5 with flag 1 gives 0x85. Pass flag as 0 or 1.
    return Command(Gate::All, Route::A, {Rec(0x63, 0xFF, value, (field & 0x7Fu) | flag << 7, byte)});
}

bool CBoardModule::FPGACmdPowerSwitch(u32 rail, u32 on)
{
    // Command 0x64 is shared: its first parameter is a rail number from 1 to 4 here, 0xF1 for the
    // mask, 0xF2 for the mode and 0xE1 to 0xE4 for rail timing.
    return Command(Gate::All, Route::A, {Rec(0x64, rail, Is1(on))}, rail >= 1 && rail <= 4);
}

bool CBoardModule::FPGACmdPowerSwitchAll(u8 mask)
{
    return Command(Gate::All, Route::A, {Rec(0x64, 0xF1, 0, mask)});
}

bool CBoardModule::FPGACmdPowerRailTiming(u32 rail, u8 value)
{
    return Command(Gate::All, Route::A, {Rec(0x64, 0xE0 | rail, 0, 0, value)}, rail >= 1 && rail <= 4);
}

bool CBoardModule::FPGACmdPowerMode(u32 flag)
{
    return Command(Gate::All, Route::A, {Rec(0x64, 0xF2, Not1(flag))});
}

bool CBoardModule::FPGACmdPowerOnTiming(u8 t1, u8 t2, u8 t3, u8 t4)
{
    // The fourth time goes first in the record, followed by t1 to t3; FPGACmdPowerOffTiming uses
    // the same order.
    return Command(Gate::All, Route::F, {Rec(0xD1, t4, t1, t2, t3)});
}

bool CBoardModule::FPGACmdPowerOffTiming(u8 t1, u8 t2, u8 t3, u8 t4)
{
    return Command(Gate::All, Route::F, {Rec(0xD2, t4, t1, t2, t3)});
}

bool CBoardModule::FPGACmdAvPowerSwitch(u32 on)
{
    return Command(Gate::All, Route::F, {Rec(0xD3, on != 0 ? 1 : 0)});
}

bool CBoardModule::FPGACmdResetSwitch(u8 line, u8 value)
{
    const u32 kind = CurrentKind();
    if (!IsMainGroupBoard(kind) && kind != kHbusb30) {
        // These kinds ignore value and get a fixed 0x76. Stream mode 2 first sends an extra record
        // with 0x7A, whose result does not affect the return value.
        if (m_streamMode == 2) FPGACmdSendWait(Rec(0x6C, line, 0x7A));
        return FPGACmdSendWait(Rec(0x6C, line, 0x76));
    }
    // With the bridge flag set and the extension FPGA (0x11) selected, the reset goes out as 0x39
    // with the line alone, and value is not used.
    if (m_bridgeResetFlag == 1 && m_currentFpgaAddr == 0x11) return FPGACmdSendWait(Rec(0x39, line));
    return SendRoute(Route::A, Rec(0x6C, line, value));
}

bool CBoardModule::SetBridgeResetFlag(u8 flag)
{
    m_bridgeResetFlag = flag;
    return true;
}

CBoardModule::u8 CBoardModule::GetBridgeResetFlag()
{
    return m_bridgeResetFlag;
}

bool CBoardModule::FPGACmdLegacyControl(u32 value)
{
    if (!Applies(Gate::NotMain)) return true;
    if (!FPGACmdSendWait(Rec(0x82, Is1(value)))) return false;
    // The pause of 100 ms follows only a successful send; a failure or a board the gate excludes
    // returns at once.
    Sleep(100);
    return true;
}

bool CBoardModule::FPGACmdPllClockCtrl(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f)
{
    // Packs six values into four parameters: a = 3 and b = 2 give 0x32, and e = 0x10 with f = 1
    // gives 0x90. Keep b within 0 to 15, since higher bits would run into those of a.
    if (!SendRoute(Route::A, Rec(0x90, (a << 4 | b) & 0xFF, c, d, (f == 1 ? 0x80 : 0) | (e & 0x7F)))) return false;
    Sleep(100);
    return true;
}

bool CBoardModule::FPGACmdUnit0Range(u16 a, u16 b, u8 sel)
{
    // Two records carry the pair, sub-operation 1 for a and 2 for b. An a of 0x0123 travels as 1,
    // 0x01, 0x23, sel.
    return Command(Gate::Main, Route::A, {Rec(0x70, 1, a >> 8, a, sel), Rec(0x70, 2, b >> 8, b, sel)});
}

bool CBoardModule::FPGACmdUnit0Sub05(u8 x, u8 y, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x70, 5, x, y, sel)});
}

bool CBoardModule::FPGACmdUnit0Sub06(u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x70, 6, 0, 0, sel)});
}

bool CBoardModule::FPGACmdUnit0Sub20(u8 x, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x70, 0x20, x, 0, sel)});
}

bool CBoardModule::FPGACmdUnit0Sub28(u8 x, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x70, 0x28, x, 0, sel)});
}

bool CBoardModule::FPGACmdUnit0SubF0(u16 value, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x70, 0xF0, value >> 8, value, sel)});
}

// Shared by units 0x71 and 0x72, which differ here only in the command byte. Sub-operations 1 to 4
// carry a to d in that order, each repeating sel.
bool CBoardModule::SendTimingQuad(u8 command, u16 a, u16 b, u16 c, u16 d, u8 sel)
{
    return Command(Gate::Main, Route::A,
                   {Rec(command, 1, a >> 8, a, sel), Rec(command, 2, b >> 8, b, sel), Rec(command, 3, c >> 8, c, sel),
                    Rec(command, 4, d >> 8, d, sel)});
}

bool CBoardModule::FPGACmdUnit1Quad(u16 a, u16 b, u16 c, u16 d, u8 sel)
{
    return SendTimingQuad(0x71, a, b, c, d, sel);
}

bool CBoardModule::FPGACmdUnit1Sub05(u8 x, u8 y, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x71, 5, x, y, sel)});
}

bool CBoardModule::FPGACmdUnit1Sub20(u8 x, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x71, 0x20, x, 0, sel)});
}

bool CBoardModule::FPGACmdUnit1SubF0(u16 value, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x71, 0xF0, value >> 8, value, sel)});
}

bool CBoardModule::FPGACmdUnit2Quad(u16 a, u16 b, u16 c, u16 d, u8 sel)
{
    return SendTimingQuad(0x72, a, b, c, d, sel);
}

bool CBoardModule::FPGACmdUnit2Sub05(u8 x, u8 y, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x72, 5, x, y, sel)});
}

bool CBoardModule::FPGACmdUnit2Sub20(u8 x, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x72, 0x20, x, 0, sel)});
}

// Sub-operation 0xF0 needs both middle parameters for its 16-bit value, whereas 0x20 carries one
// byte and a zero.
bool CBoardModule::FPGACmdUnit2SubF0(u16 value, u8 sel)
{
    return Command(Gate::Main, Route::A, {Rec(0x72, 0xF0, value >> 8, value, sel)});
}
