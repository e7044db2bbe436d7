/*
 * Keeps the KITE-F1's DVI channel mode and alternate form in step with the values sent by commands
 * 0xB4 and 0xB8. Both setters follow one order: enter the alternate form if the new values call
 * for it, save the channel, broadcast, restore the channel, then leave the form if they no longer
 * call for it. They share m_dviAlternate and m_b8FirstValue, so the outcome of one depends on what
 * the other stored.
 */
#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

// The KITE-F1's DVI channel mode and its alternate form: the 0x3D records
// of the four DVI channels, then the current one's again.
bool CBoardModule::ApplyDviChannelMode()
{
    const bool modeOne = m_dviChannelMode == 1;
    // Mode 1 wins over the alternate form. Lane 2 sends 10 and 0 in mode 1, and 2 and 14 in
    // another mode with the alternate form on.
    const u32 alternate = !modeOne && m_dviAlternate == 1 ? 14 : 0;
    const u32 modeBit = modeOne ? 8 : 0;
    for (u32 lane = 0; lane < 4; ++lane) {
        if (!FPGACmdSendWait(Rec(0x3D, lane + modeBit, alternate))) return false;
    }
    // The current channel counts from 1 and the record from 0, hence the minus one. Sending it
    // last leaves it as the final channel named.
    if (m_currentDviChannel >= 1 && m_currentDviChannel <= 4) {
        return FPGACmdSendWait(Rec(0x3D, m_currentDviChannel - 1 + modeBit, alternate));
    }
    return true;
}

bool CBoardModule::FPGACmdSetDviChannelMode(u8 mode)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (!Applies(Gate::F1)) return true;
    m_dviChannelMode = mode;
    m_busy = 1;
    const bool ok = ApplyDviChannelMode();
    m_busy = 0;
    return ok;
}

CBoardModule::u8 CBoardModule::GetDviChannelMode()
{
    return m_dviChannelMode;
}

// Having nothing to change counts as success. Entering needs both values to be 1, while leaving
// needs one of them to be 0, so a single setter call performs at most one of the two switches.
bool CBoardModule::EnterDviAlternate(u32 a, u32 c)
{
    if (GetBoardType() != kKiteF1 || (m_dviChannelMode == 1 && m_busy == 0) || m_dviAlternate == 1 || a != 1 ||
        c != 1) {
        return true;
    }
    // Set before the call because ApplyDviChannelMode reads it to build the records.
    m_dviAlternate = 1;
    return ApplyDviChannelMode();
}

bool CBoardModule::LeaveDviAlternate(u32 a, u32 c)
{
    if (GetBoardType() != kKiteF1 || (m_dviChannelMode == 1 && m_busy == 0) || m_dviAlternate != 1 ||
        (a != 0 && c != 0)) {
        return true;
    }
    m_dviAlternate = 0;
    return ApplyDviChannelMode();
}

// Held under the board lock from the first selection to the restore.
bool CBoardModule::FPGACmdParamB4(u32 select, u32 value)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (!Applies(Gate::F1)) return true;
    m_b4Select = static_cast<u8>(select);
    m_b4Value = value;
    EnterDviAlternate(select, m_b8FirstValue);
    SaveChannel();
    if (!FPGACmdSendAll(0xB4, static_cast<u8>(Is1(select)), static_cast<u8>(value), 0, 0, nullptr)) return false;
    RestoreChannel();
    return LeaveDviAlternate(select, m_b8FirstValue);
}

bool CBoardModule::FPGACmdParamB8(u32 f1, u32 f2, u32 f3, u32 f4)
{
    CLocalCriticalSection2 hold(m_boardLock);
    const u32 kind = CurrentKind();
    EnterDviAlternate(m_portFlags[3], f1);
    SaveChannel();
    // Bits 0, 3 and 4 carry the first three flags; bit 6 carries the low bit of f4 on the mini
    // family alone.
    const u32 p0 = Is1(f1) | Is1(f2) << 3 | Is1(f3) << 4 | (IsMiniFamilyBoard(kind) && (f4 & 1) != 0 ? 0x40 : 0);
    if (!FPGACmdSendAll(0xB8, static_cast<u8>(p0), 0, 0, 0, nullptr)) return false;
    RestoreChannel();
    // Stored after a successful send, for the next FPGACmdParamB4 to compare with its select.
    m_b8FirstValue = static_cast<u8>(f1);
    return LeaveDviAlternate(m_portFlags[3], f1);
}

CBoardModule::u8 CBoardModule::GetParamB4Select()
{
    return m_b4Select;
}

CBoardModule::u32 CBoardModule::GetParamB4Value()
{
    return m_b4Value;
}
