/*
 * Checks the settings recorded by the parameter commands and sends the board the mode record of
 * the chosen interface. Boards of the KITE2 family use the recorded values, while the methods that
 * also serve other boards give those fixed defaults. Most methods follow the mode record with a
 * commit, and some with an SDRAM reset, in an order that differs by interface. MIPI, parallel and
 * AV format repeat the record on an HBUSB30 extension board once the main board has accepted
 * everything.
 */
#include "ComDataTypeStep.h"
#include "kite1usb/BoardModuleIF.h"

// The mode records of each sensor interface, after the checks the KITE2
// family makes of the recorded parameters.
namespace kite_macro {

namespace {
// Used for MIPI and LVDS on boards outside the family, whatever com.bit_width has recorded.
constexpr std::uint32_t kDefaultBitWidth = 10;
}

bool ComDataTypeStep::Mipi(const Decoded& code)
{
    // The lane count is checked for all boards, unlike the width and phase checks below, which are
    // for the family only.
    if (!OneOf(code.lanes, {1, 2, 3, 4, 6, 8})) return Refuse("com.config() : MIPI lane count is invalid.");
    std::uint32_t width = kDefaultBitWidth;
    std::uint32_t phase = 0;
    if (IsFamily()) {
        const auto familyWidth = BitWidth();
        if (!familyWidth) return false;
        width = *familyWidth;
        if (!OneOf(width, {8, 10, 12, 14, 16, 20})) return Refuse("Bit Width is invalid. (8, 10, 12, 14, 16 or 20)");
        const auto* mipi = Parameter<CMacroCategoryCmdCom_MipiConfig>("mipi_config");
        if (mipi == nullptr) return false;
        // com.mipi_config refuses each call, so its phase keeps the initial 1. Family boards
        // therefore get phase 1 and other boards phase 0.
        phase = mipi->GetPhase();
        if (phase >= 2) return Refuse("Phase control is invalid. (0 or 1)");
    }
    CBoardModuleIF* board = m_targets.board;
    if (!Board(board->FPGACmdModeMIPI(Slave(), code.lanes, m_controlFlag, width, phase, code.mipiOption)) ||
        !Board(board->FPGACmdModeCommit(0, 0)) || !Board(board->FPGACmdSDRAMReset())) {
        return false;
    }
    // The extension board gets the mode record alone, with 0 in place of the MIPI option and
    // without a commit or an SDRAM reset. When no such board is present the step has already
    // succeeded.
    return !ExtBoardIsHbusb30() ||
           Board(m_targets.extBoard->FPGACmdModeMIPI(Slave(), code.lanes, m_controlFlag, width, phase, 0));
}

bool ComDataTypeStep::Avcis(const Decoded& code)
{
    const auto width = BitWidth();
    if (!width) return false;
    // Narrower than the other interfaces: the initial width of 10 passes, but 8 or 14 is refused
    // before anything is sent.
    if (!OneOf(*width, {10, 12})) return Refuse("bit length is invalid. (10 or 12)");
    const auto* avcis = Parameter<CMacroCategoryCmdCom_AvcisMode>("avcis_mode");
    if (avcis == nullptr) return false;
    // Width and lanes are reduced to flags. A width of 12 gives true and 10 gives false; one lane
    // gives true and any other count gives false.
    return Board(
        m_targets.board->FPGACmdModeAVCIS(*width == 12, code.lanes == 1, avcis->GetOptionA(), avcis->GetWidthFlag()));
}

bool ComDataTypeStep::Lvds(const Decoded& code)
{
    std::uint32_t sync = 0;
    std::uint32_t width = kDefaultBitWidth;
    // Outside the family these defaults go out as they are, so the lane field of the code has no
    // effect there.
    std::uint32_t channelMode = 2;
    std::uint32_t smiaFlag = 0;
    if (IsFamily()) {
        const auto* lvds = Parameter<CMacroCategoryCmdCom_LvdsConfig>("lvds_config");
        if (lvds == nullptr) return false;
        sync = lvds->GetValue();
        if (sync >= 2) return Refuse("Sync type is invalid. (0 or 1)");
        const auto familyWidth = BitWidth();
        if (!familyWidth) return false;
        width = *familyWidth;
        if (!OneOf(width, {10, 12, 14})) return Refuse("Bit Width is invalid. (10, 12 or 14)");
        channelMode = code.lanes;
        if (!OneOf(channelMode, {1, 2, 4})) return Refuse("Channel mode is invalid. (1, 2 or 4)");
        // The SMIA class matters only when bit 0 of the code is set; otherwise com.smia_class need
        // not have run and the commit flag stays 0.
        if (code.bit0 != 0) {
            const auto* smia = Parameter<CMacroCategoryCmdCom_SmiaClass>("smia_class");
            if (smia == nullptr) return false;
            if (smia->GetSmiaClass() < 0) return Refuse("com.config() run need before com.smia_class()");
            // The flag is the inverse of the class: class 0 commits with 1 and class 1 with 0.
            // Smia below passes the class without inverting it.
            smiaFlag = smia->GetSmiaClass() == 0 ? 1 : 0;
        }
    }
    CBoardModuleIF* board = m_targets.board;
    // The && chain fixes the order: mode change 0 then 1, the mode record, the commit, the SDRAM
    // reset. The first failure ends it.
    return Board(board->FPGACmdSetModeChange(0)) && Board(board->FPGACmdSetModeChange(1)) &&
           Board(board->FPGACmdModeLVDS(Slave(), m_controlFlag, code.bit0, sync, width, channelMode)) &&
           Board(board->FPGACmdModeCommit(0, smiaFlag)) && Board(board->FPGACmdSDRAMReset());
}

bool ComDataTypeStep::Smia(const Decoded& code)
{
    if (IsFamily()) return Refuse("SMIA can't use on KITE2/KITE-mini/KITE-mini2.");
    CBoardModuleIF* board = m_targets.board;
    // Here the mode record precedes the two mode changes, the reverse of the LVDS order.
    if (!Board(board->FPGACmdModeSMIA(Slave(), m_controlFlag, code.bit0)) || !Board(board->FPGACmdSetModeChange(0)) ||
        !Board(board->FPGACmdSetModeChange(1))) {
        return false;
    }
    const auto* smia = Parameter<CMacroCategoryCmdCom_SmiaClass>("smia_class");
    if (smia == nullptr) return false;
    // A negative class means that com.smia_class has not succeeded since the registry was set up,
    // or that its latest call failed.
    if (smia->GetSmiaClass() < 0) return Refuse("com.config() run need before com.smia_class()");
    return Board(board->FPGACmdModeCommit(1, smia->GetSmiaClass() != 0)) && Board(board->FPGACmdSDRAMReset());
}

bool ComDataTypeStep::Parallel(const Decoded& code)
{
    const auto* sync = Parameter<CMacroCategoryCmdCom_ParaSyncPos>("para_sync_pos");
    if (sync == nullptr) return false;
    // The position is required on all boards, since its initial -1 is no usable value. The
    // settings of com.para_config are read for the family only.
    if (sync->GetPosition() < 0) return Refuse("com.config() run need before com.para_sync_pos()");
    // Boards outside the family are sent these zeros, including a width of 0.
    std::uint32_t lvdsCmos = 0, inputClock = 0, subSync = 0, width = 0;
    if (IsFamily()) {
        const auto* para = Parameter<CMacroCategoryCmdCom_ParaConfig>("para_config");
        if (para == nullptr) return false;
        lvdsCmos = para->GetLvdsCmos();
        inputClock = para->GetInputClock();
        subSync = para->GetSubSync();
        if (lvdsCmos > 1) return Refuse("LVDS/CMOS is invalid. (0 or 1)");
        if (inputClock > 1) return Refuse("Input clock mode is invalid. (0 or 1)");
        if (subSync > 1) return Refuse("SubSync mode is invalid. (0 or 1)");
        const auto familyWidth = BitWidth();
        if (!familyWidth) return false;
        width = *familyWidth;
        if (width > 31) return Refuse("Bit Width is invalid. (0 <= Bit Width <= 31)");
    }
    const auto position = static_cast<std::uint8_t>(sync->GetPosition());
    // One lambda serves both boards, so the extension board receives exactly the values that the
    // main board accepted.
    const auto sendMode = [&](CBoardModuleIF* board) {
        return Board(board->FPGACmdModePara(Slave(), position, m_controlFlag, code.bit2, code.bit1, code.bit0,
                                            sync->GetPolarityFlag(), lvdsCmos, inputClock, subSync, width));
    };
    CBoardModuleIF* board = m_targets.board;
    // Only mode change 0 is sent for this interface, ahead of the mode record.
    if (!Board(board->FPGACmdSetModeChange(0)) || !sendMode(board) || !Board(board->FPGACmdModeCommit(0, 0)) ||
        !Board(board->FPGACmdSDRAMReset())) {
        return false;
    }
    return !ExtBoardIsHbusb30() || sendMode(m_targets.extBoard);
}

bool ComDataTypeStep::AvFormat(const Decoded& code)
{
    if (!IsFamily()) return Refuse("AV Format can use on KITE2/KITE-mini/KITE-mini2 only.");
    // A count of 0 is allowed here and in Slvsec, while Mipi refuses it.
    if (!OneOf(code.lanes, {0, 1, 2, 4, 6, 8, 10})) return Refuse("Lane count is invalid. (0, 1, 2, 4, 6, 8 or 10)");
    const auto* avFormat = Parameter<CMacroCategoryCmdCom_AvFormatConfig>("av_format_config");
    if (avFormat == nullptr) return false;
    const std::uint32_t subSync = avFormat->GetValue();
    if (subSync > 1) return Refuse("SubSync mode is invalid. (0 or 1)");
    const auto width = BitWidth();
    if (!width) return false;
    if (!OneOf(*width, {8, 10, 12, 14})) return Refuse("Bit Width is invalid. (8, 10, 12 or 14)");
    const auto sendMode = [&](CBoardModuleIF* board) {
        return Board(
            board->FPGACmdModeAVFormat(Slave(), code.lanes, subSync, *width, code.avFormatOption, m_controlFlag));
    };
    // AV format commits but does not reset the SDRAM. The extension board is reached only after
    // that commit has succeeded.
    if (!sendMode(m_targets.board) || !Board(m_targets.board->FPGACmdModeCommit(0, 0))) return false;
    return !ExtBoardIsHbusb30() || sendMode(m_targets.extBoard);
}

bool ComDataTypeStep::Slvsec(const Decoded& code)
{
    if (!OneOf(code.lanes, {0, 1, 2, 4, 6, 8, 10, 12, 14})) {
        return Refuse("Lane count is invalid. (0, 1, 2, 4, 6, 8 10 12 or 14)");
    }
    const auto width = BitWidth();
    if (!width) return false;
    // Even widths from 8 to 16 pass: 12 is accepted, 11 fails the remainder test and 18 fails the
    // upper limit.
    if (*width % 2 != 0 || *width < 8 || *width > 16) return Refuse("Bit Width is invalid. (8, 10, 12, 14 or 16)");
    const auto* slvsec = Parameter<CMacroCategoryCmdCom_SlvsecConfig>("slvsec_config");
    if (slvsec == nullptr) return false;
    const std::uint32_t subSync = slvsec->GetValue();
    if (subSync > 1) return Refuse("SubSync mode is invalid. (0 or 1)");
    // A single record with no commit, and the main board alone receives it.
    return Board(m_targets.board->FPGACmdModeSLVSEC(m_controlFlag, *width, subSync, code.lanes, Slave()));
}

}  // namespace kite_macro
