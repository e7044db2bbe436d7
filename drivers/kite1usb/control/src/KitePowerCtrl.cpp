/*
 * Runs the power-on steps in a fixed order: settings and FPGA selection, register tables, CPU and
 * adjust data, pipes, and last the icf macro. The first failing step ends the run, and the steps
 * before it are not undone. PowerOnSequence also records whether the power board is USB 3, which
 * PowerOffSequence uses to decide whether capture commands are sent.
 */
#include "kite1usb/KitePowerCtrl.h"

#include <utility>

#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/FpgaCommandRecord.h"
#include "kite1usb/KiteBoardAccessIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "kite1usb/USBModuleIF.h"
#include "oniutil/log.h"

namespace {

constexpr const char* kPowerCtrlLogMask = "KitePowerCtrl";
constexpr std::uint32_t kKiteF1Feature = 11;
constexpr std::uint32_t kMipiInterface = 4;
constexpr std::uint32_t kNoInterface = 8;
constexpr std::uint8_t kBulkReadStop = 0x21;
constexpr std::uint8_t kFpgaBufferReset = 0x22;

}  // namespace

KitePowerCtrl::KitePowerCtrl(CBoardModuleIF* mainBoard, CBoardModuleIF* powerBoard, CSensorRegDataTableIF* dataTable,
                             CSensorRegInfoTableIF* infoTable, CDviRegDataTableIF* dviTable,
                             KiteBoardAccessIF* boardAccess, std::string icfPath)
    : m_mainBoard(mainBoard),
      m_powerBoard(powerBoard),
      m_dataTable(dataTable),
      m_infoTable(infoTable),
      m_dviTable(dviTable),
      m_boardAccess(boardAccess),
      m_icfPath(std::move(icfPath))
{
}

bool KitePowerCtrl::PowerOnSequence()
{
    m_busy = true;
    // Kept for PowerOffSequence; until a power-on has run it is false and no capture commands go
    // out.
    m_usb3 = m_powerBoard->IsUsb3Board();
    const bool done = RunPowerOnSteps();
    m_busy = false;
    if (!done) xnLogError(kPowerCtrlLogMask, "Failed to PowerOnSequence");
    return done;
}

// Goes by the kind stored in the main board, so that must be set before the sequence runs.
bool KitePowerCtrl::IsMainGroupOrHbusb30() const
{
    const std::uint32_t kind = m_mainBoard->GetBoardType();
    return IsMainGroupBoard(kind) || kind == kHbusb30;
}

bool KitePowerCtrl::RunPowerOnSteps()
{
    xnLogVerbose(kPowerCtrlLogMask, "PowerOnSequence start");
    m_mainBoard->ResetSettings();
    // The boards are compared by kind, so a main board that is also the power board is reset once.
    if (m_powerBoard->GetBoardType() != m_mainBoard->GetBoardType()) m_powerBoard->ResetSettings();

    if (m_mainBoard->IsSupported(kKiteF1Feature)) {
        xnLogVerbose(kPowerCtrlLogMask, "FPGACmdSelDviChannel");
        m_mainBoard->FPGACmdSelDviChannel(1);
    } else {
        xnLogVerbose(kPowerCtrlLogMask, "FPGACmdSetFpgaAddr");
        m_mainBoard->FPGACmdSetFpgaAddr(1);
    }

    // This start value differs from the MIPI code 4, so the MIPI step is skipped unless the
    // version read reports that interface.
    std::uint32_t interfaceCode = kNoInterface;
    try {
        std::string rtlText;
        m_mainBoard->FPGACmdGetRTLVer(rtlText, &interfaceCode);
    } catch (EUSBModuleException) {
        return false;
    }

    xnLogVerbose(kPowerCtrlLogMask, "RegDataTable::InitRegisterTable");
    // The three tables are reset before the macro runs; doing it later would discard whatever the
    // macro had put in them.
    m_dataTable->Reset();
    xnLogVerbose(kPowerCtrlLogMask, "RegInfoTable::InitRegisterTable");
    m_infoTable->Clear();
    xnLogVerbose(kPowerCtrlLogMask, "DviRegDataTable::InitRegisterTable");
    m_dviTable->InitRegisterTable();

    xnLogVerbose(kPowerCtrlLogMask, "ResetCPU");
    if (!m_mainBoard->ResetCPU(0)) {
        xnLogError(kPowerCtrlLogMask, "Failed to ResetCPU: HW Access Error");
        return false;
    }
    xnLogVerbose(kPowerCtrlLogMask, "ReadKITEAdjustData");
    if (!m_mainBoard->ReadKITEAdjustData()) {
        xnLogError(kPowerCtrlLogMask, "Failed to ReadKITEAdjustData: HW Access Error");
        return false;
    }
    if (IsMainGroupOrHbusb30() && interfaceCode == kMipiInterface) {
        xnLogVerbose(kPowerCtrlLogMask, "MIPI mode initialize");
        m_mainBoard->FPGACmdModeMIPI(0, 4, 0, 10, 1, 0);
    }
    // Both pipes are reset before the macro starts; the error texts tell pipe 1 (read) from pipe 2
    // (write).
    if (!m_mainBoard->ResetEPpipe(1)) {
        xnLogError(kPowerCtrlLogMask, "Failed to ResetEPpipe(BulkRead): HW Access Error (Reset PIPE)");
        return false;
    }
    if (!m_mainBoard->ResetEPpipe(2)) {
        xnLogError(kPowerCtrlLogMask, "Failed to ResetEPpipe(BulkWrite): HW Access Error (Reset PIPE)");
        return false;
    }

    // Looks for the text anywhere in the path and minds the case: "sim_mipi.icf" and "a.icf.bak"
    // pass, "A.ICF" and "not_an_icf.txt" do not. By this point the board has already been reset.
    if (m_icfPath.find(".icf") == std::string::npos) {
        xnLogError(kPowerCtrlLogMask, "Unknown extension file name: %s", m_icfPath.c_str());
        return false;
    }
    // A missing board access is noticed only here, after the hardware steps and with an accepted
    // file name.
    if (!m_boardAccess) {
        xnLogError(kPowerCtrlLogMask, "Internal error");
        return false;
    }
    if (!m_boardAccess->RunMacro(m_icfPath, true)) {
        xnLogError(kPowerCtrlLogMask, "Failed to Load macro file: %s", m_icfPath.c_str());
        return false;
    }
    // Comes after the macro, so the select used is the one in force once the macro has run.
    if (!IsMainGroupOrHbusb30()) m_mainBoard->FPGACmdSelectLegacyOutput(m_mainBoard->GetLegacyOutputSelect());
    xnLogVerbose(kPowerCtrlLogMask, "PowerOnSequence end");
    return true;
}

bool KitePowerCtrl::PowerOffSequence()
{
    xnLogVerbose(kPowerCtrlLogMask, "PowerOffSequence start");
    // The capture commands go to the power board, with the read stop ahead of the buffer reset.
    // Their results are not checked, and the interface mode is cleared for every board.
    if (m_usb3) {
        m_powerBoard->FPGACmdCaptureControl(kBulkReadStop);
        m_powerBoard->FPGACmdCaptureControl(kFpgaBufferReset);
    }
    m_dataTable->SetIfMode(SENSOR_IF_NONE);
    xnLogVerbose(kPowerCtrlLogMask, "PowerOffSequence end");
    return true;
}
