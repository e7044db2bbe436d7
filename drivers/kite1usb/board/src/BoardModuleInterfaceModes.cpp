/*
 * Packs interface settings into FPGA records and sends them. The LVDS, SMIA, parallel, MIPI, AV
 * format and AVCIS setters check and encode their arguments, send one record, and store
 * m_interfaceMode after the send succeeds, so a failure leaves the earlier mode in place. The
 * SLVS-EC settings work differently: they accumulate in m_slvsec, and a change to one option sends
 * the whole set again. Several setters return true without sending on kinds they do not serve, so
 * true alone does not prove that the mode changed.
 */
#include "BoardCodeTables.h"
#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

namespace {

constexpr CBoardModule::u32 kModeLvds = 0;
constexpr CBoardModule::u32 kModeSmia = 1;
constexpr CBoardModule::u32 kModeParallel = 2;
constexpr CBoardModule::u32 kModeMipi = 4;
constexpr CBoardModule::u32 kModeAvcis = 5;
constexpr CBoardModule::u32 kModeAvFormat = 6;

}  // namespace

bool CBoardModule::FPGACmdModeLVDS(u8 slave, u32 flagA, u32 flagB, u32 syncType, u32 bitWidth, u32 channelMode)
{
    u32 bits = Is1(flagA) | Is1(flagB) << 1;
    u8 code = 0;
    // Sync type, width and channel mode are encoded for the main group alone. Other kinds ignore
    // these arguments, so an unsupported width fails on the main group and passes elsewhere.
    if (IsMainGroupBoard(CurrentKind())) {
        const auto widthBits = LvdsWidthBits(bitWidth);
        const auto modeCode = LvdsChannelModeCode(channelMode);
        if (!widthBits || !modeCode) return false;
        bits |= Is1(syncType) << 4 | *widthBits;
        code = *modeCode;
    }
    if (!SendRoute(Route::A, Rec(0x41, bits, code, slave))) return false;
    m_interfaceMode = kModeLvds;
    return true;
}

bool CBoardModule::FPGACmdModeSMIA(u8 slave, u32 flagA, u32 flagB)
{
    // On the main group this returns true and leaves m_interfaceMode as it was.
    if (!Applies(Gate::NotMain)) return true;
    if (!FPGACmdSendWait(Rec(0x42, Is1(flagA) | Is1(flagB) << 1, 0, slave))) return false;
    m_interfaceMode = kModeSmia;
    return true;
}

bool CBoardModule::FPGACmdModePara(u8 slave, u8 syncPosition, u32 flag1, u32 flag2, u32 flag3, u32 flag4, u32 flag5,
                                   u32 lvdsCmos, u32 inputClock, u32 subSync, u32 bitWidth)
{
    const bool extended = Applies(Gate::MainAnd17);
    // Checked for all kinds, although just the extended ones put the width into the record. 31 is
    // the largest value its five bits can hold.
    if (bitWidth > 31) return false;
    // The fifth flag goes through Not1 where the others use Is1, so its bit has the opposite
    // sense.
    u32 bits = Is1(flag1) | Is1(flag2) << 1 | Is1(flag3) << 2 | Is1(flag4) << 3 | Not1(flag5) << 4;
    u32 width = 0;
    if (extended) {
        bits |= Is1(lvdsCmos) << 5 | Is1(inputClock) << 6 | Is1(subSync) << 7;
        width = bitWidth & 31;
    }
    if (!SendRoute(Route::A, Rec(0x43, bits, syncPosition, slave, width))) return false;
    m_interfaceMode = kModeParallel;
    return true;
}

bool CBoardModule::FPGACmdModePLVDS()
{
    xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdModePLVDS() : Can't support this function.");
    return false;
}

bool CBoardModule::FPGACmdModeMIPI(u8 slave, u32 lanes, u32 flagA, u32 bitWidth, u32 phaseControl, u32 flagB)
{
    const bool extended = Applies(Gate::MainAnd17);
    // The lane count is checked on all kinds, the bit width just on the extended ones.
    const auto laneCode = MipiLaneCode(lanes);
    if (!laneCode) return false;
    u32 bits = Is1(flagA) | Is1(flagB) << 1;
    if (extended) {
        const auto widthBits = MipiWidthBits(bitWidth);
        if (!widthBits) return false;
        bits |= *widthBits | Is1(phaseControl) << 7;
    }
    if (!SendRoute(Route::A, Rec(0x45, bits, *laneCode, slave, 0x10))) return false;
    m_interfaceMode = kModeMipi;
    // Keeps the lane count as passed, not its code, because IsMipiTwoLane compares it with 2.
    m_mipiLaneValue = lanes;
    return true;
}

bool CBoardModule::FPGACmdModeAVFormat(u8 slave, u32 lanes, u32 subSync, u32 bitWidth, u32 flagA, u32 flagB)
{
    std::string ignored;
    GetFirmwareVersion(ignored);
    // Decides from the RTL numbers that FPGACmdGetRTLVer stored, so that version must have been
    // read beforehand. A result of 0 sends nothing and counts as success; 1 sends the record with
    // flagA's bit held at 0.
    const u32 availability = CheckAvFormatSupport(CurrentKind(), m_rtlMajor, m_rtlMinor);
    if (availability == 0) return true;
    const auto widthBits = AvFormatWidthBits(bitWidth);
    const auto laneCode = AvFormatLaneCode(lanes);
    if (!widthBits || !laneCode) return false;
    const u32 flagABit = availability == 1 ? 0 : Is1(flagA);
    const u32 bits = Is1(flagB) | flagABit << 1 | *widthBits | Is1(subSync) << 7;
    if (!SendRoute(Route::A, Rec(0x46, bits, *laneCode, slave))) return false;
    m_interfaceMode = kModeAvFormat;
    return true;
}

// Builds the record from everything stored so far. With modeFlag 1, widthCode 2 and subSync 1 and
// the options 0, p0 is 0x01 + 0x20 + 0x80 = 0xA1. With laneCode 3, option4 1 and option5 2, p1 is
// 0x03 + 0x10 + 0x40 = 0x53. The slave is doubled here, unlike in the other modes.
bool CBoardModule::SendSlvsecConfig()
{
    const auto& s = m_slvsec;
    const u32 p0 =
        s.modeFlag | s.option1 << 1 | s.option2 << 2 | s.option3 << 3 | (s.widthCode & 7) << 4 | s.subSync << 7;
    const u32 p1 = (s.laneCode & 0x0F) | s.option4 << 4 | (s.option5 & 3) << 5 | s.option6 << 7;
    return FPGACmdSendWait(Rec(0x47, p0, p1, s.slave * 2u));
}

// The fields and codes stay stored when the send fails.
bool CBoardModule::FPGACmdModeSLVSEC(u32 modeFlag, u32 bitWidth, u32 subSync, u32 lanes, u8 slave)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.modeFlag = static_cast<u8>(Is1(modeFlag));
    m_slvsec.subSync = static_cast<u8>(Is1(subSync));
    m_slvsec.slave = slave;
    const auto widthCode = SlvsecWidthCode(bitWidth);
    // By now the flags and the slave are stored, so a later option call sends them even though
    // this call fails.
    if (!widthCode) return false;
    m_slvsec.widthCode = *widthCode;
    const auto laneCode = SlvsecLaneCode(lanes);
    if (!laneCode) return false;
    m_slvsec.laneCode = *laneCode;
    return SendSlvsecConfig();
}

// This and the other option setters store their field and then resend the full configuration, so
// widths and lanes set earlier are repeated unchanged.
bool CBoardModule::FPGACmdSlvsecOption1(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.option1 = static_cast<u8>(Is1(value));
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdSlvsecOption2(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.option2 = static_cast<u8>(Is1(value));
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdSlvsecOption3(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.option3 = static_cast<u8>(Is1(value));
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdSlvsecOption4(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.option4 = static_cast<u8>(Is1(value));
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdSlvsecOption5(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    // Two bits wide, unlike the other options: a value of 5 is stored as 1.
    m_slvsec.option5 = static_cast<u8>(value & 3);
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdSlvsecOption6(u32 value)
{
    if (!Applies(Gate::F1)) return true;
    m_slvsec.option6 = static_cast<u8>(Is1(value));
    return SendSlvsecConfig();
}

bool CBoardModule::FPGACmdModeAVCIS(u32 flag1, u32 flag2, u32 valueX, u32 valueY)
{
    // No gate applies, and the last two values are sent through Not1, with the opposite sense of
    // the flags.
    if (!FPGACmdSendWait(Rec(0xD4, Is1(flag1) | Is1(flag2) << 1 | Not1(valueX) << 2 | Not1(valueY) << 3))) {
        return false;
    }
    m_interfaceMode = kModeAvcis;
    return true;
}

bool CBoardModule::FPGACmdSetModeChange(u32 value)
{
    return Command(Gate::NotMain, Route::F, {Rec(0x8A, Is1(value))});
}

bool CBoardModule::FPGACmdModeCommit(u32 flagA, u32 flagB)
{
    if (!SendRoute(Route::A, Rec(0x66, Is1(flagA), 0, Not1(flagB)))) return false;
    // The extra 100 ms follows a successful send, on top of the command wait; a failure returns at
    // once.
    Sleep(100);
    return true;
}

// Sends 0 and then 1, with the command wait between them. If the 0 fails, the 1 is not sent.
bool CBoardModule::FPGACmdSDRAMReset()
{
    if (!Applies(Gate::NotMain)) return true;
    if (!FPGACmdSendWait(Rec(0x67, 0))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdSDRAMReset() : reset(0) error.");
        return false;
    }
    if (!FPGACmdSendWait(Rec(0x67, 1))) {
        xnLogError(kKiteBoardMask, "CBoardModule::FPGACmdSDRAMReset() : set(0) error.");
        return false;
    }
    return true;
}

CBoardModule::u32 CBoardModule::GetInterfaceMode()
{
    return m_interfaceMode;
}

// Reflects the last MIPI mode that was sent successfully; the other mode setters here do not reset
// it.
bool CBoardModule::IsMipiTwoLane()
{
    return m_mipiLaneValue == 2;
}
