/*
 * Keeps port flags, port controls and output options as bytes in the board object and packs each
 * group into the bits of a command record. Setters that send store their arguments first and then
 * send the whole group, so a record repeats what earlier calls stored. SetPortFlags and
 * SetPortFlagByte only store; their flags travel with the next 0x3C record. Methods that check a
 * gate return true without storing or sending when it does not apply.
 */
#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

bool CBoardModule::FPGACmdSetPortControl(u8 control0, u8 control1, u8 control2, u8 control3)
{
    if (!Applies(Gate::Main)) return true;
    m_portControl[0] = control0;
    m_portControl[1] = control1;
    m_portControl[2] = control2;
    m_portControl[3] = control3;
    if (!FPGACmdApplyPortControl()) return false;
    // The fourth control lasts for one successful send, so later 0x3C records carry bit 6 as 0
    // until it is given again. After a failed send it stays stored.
    m_portControl[3] = 0;
    return true;
}

bool CBoardModule::SetPortFlags(u8 flag0, u8 flag1, u8 flag2, u8 flag4)
{
    // Flags 3 and 5 to 7 are not arguments here and keep their values.
    m_portFlags[0] = flag0;
    m_portFlags[1] = flag1;
    m_portFlags[2] = flag2;
    m_portFlags[4] = flag4;
    return true;
}

bool CBoardModule::SetPortFlagByte(const u8* flags)
{
    if (flags == nullptr) return false;
    // Overwrites all eight flags: 0x08 sets flag 3 and clears the rest.
    for (int i = 0; i < 8; ++i) m_portFlags[i] = static_cast<u8>((*flags >> i) & 1);
    return true;
}

bool CBoardModule::FPGACmdApplyPortControl()
{
    // Controls 1, 0, 1, 1 give 0x01 | 0x10 | 0x40 = 0x51; a control of 2 packs as 0.
    const u32 p0 =
        Is1(m_portControl[0]) | Is1(m_portControl[1]) << 1 | Is1(m_portControl[2]) << 4 | Is1(m_portControl[3]) << 6;
    u32 p1 = 0;
    for (int i = 0; i < 8; ++i) p1 |= Is1(m_portFlags[i]) << i;
    return Command(Gate::All, Route::S, {Rec(0x3C, p0, p1)});
}

bool CBoardModule::HasPortFlag1or2()
{
    return m_portFlags[1] != 0 || m_portFlags[2] != 0;
}

CBoardModule::u8 CBoardModule::GetPortFlag1()
{
    return m_portFlags[1];
}

CBoardModule::u8 CBoardModule::GetPortFlag2()
{
    return m_portFlags[2];
}

CBoardModule::u8 CBoardModule::GetPortFlag3()
{
    return m_portFlags[3];
}

bool CBoardModule::FPGACmdSelect3E(u32 value)
{
    return Command(Gate::Main, Route::A, {Rec(0x3E, value == 1 ? 2 : 3)});
}

bool CBoardModule::FPGACmdSelect3F(u32 value)
{
    return Command(Gate::Main, Route::A, {Rec(0x3F, Is1(value))});
}

bool CBoardModule::FPGACmdSelectLegacyOutput(u32 value)
{
    if (!Applies(Gate::NotMain)) return true;
    // Stream mode 2 sends 1 whatever the value is, so the range check below does not apply to it.
    if (m_streamMode == 2) return FPGACmdSendWait(Rec(0x40, 1));
    if (value > 1) return false;
    return FPGACmdSendWait(Rec(0x40, value));
}

// Command 0x40 from the stored options; the DVI-stop option means something
// only on the mini family and is cleared on other kinds.
bool CBoardModule::SendOutputOptions()
{
    if (!IsMiniFamilyBoard(GetBoardType())) m_outputOptions[1] = 0;
    const u8* o = m_outputOptions;
    // Bits 2 and 3 stay 0; options 2 and 4 alone give 0x10 | 0x40 = 0x50.
    const u32 p0 = Is1(o[0]) | Is1(o[1]) << 1 | Is1(o[2]) << 4 | Is1(o[3]) << 5 | Is1(o[4]) << 6 | Is1(o[5]) << 7;
    return SendRoute(Route::B, Rec(0x40, p0, 0));
}

bool CBoardModule::FPGACmdSetOutputOptions(u8 option2, u8 option3, u8 option4)
{
    if (!Applies(Gate::MainAnd17)) return true;
    m_outputOptions[2] = option2;
    m_outputOptions[3] = option3;
    m_outputOptions[4] = option4;
    return SendOutputOptions();
}

bool CBoardModule::FPGACmdModeChangeExtClock(u8 value)
{
    if (!Applies(Gate::Main)) return true;
    m_outputOptions[5] = value;
    return SendOutputOptions();
}

bool CBoardModule::FPGACmdModeChangeDviStop(u8 value)
{
    if (!Applies(Gate::Mini)) return true;
    m_outputOptions[1] = value;
    return SendOutputOptions();
}

bool CBoardModule::FPGACmdSetF1OutputOption(u8 value)
{
    if (!Applies(Gate::F1)) return true;
    m_outputOptions[0] = value;
    return SendOutputOptions();
}
