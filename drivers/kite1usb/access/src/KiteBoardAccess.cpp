// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include "kestrel/KestrelIF.h"
#include "kite1usb/AccessLog.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorCtrl.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "kite1usb/USBModuleGlobal.h"
#include "oniutil/log.h"

namespace {

constexpr std::uint32_t kDviChannels = 4;

}  // namespace

// Defined here and not in the header, because the unique_ptr members need the complete types that
// the header only declares.
KiteBoardAccess::KiteBoardAccess() = default;

KiteBoardAccess::~KiteBoardAccess()
{
    Teardown();
}

// Builds the objects in the order in which they need each other, as each takes raw pointers to
// earlier ones. The sensor control and the dialog refer to each other, so the dialog is handed
// over at the end.
bool KiteBoardAccess::Initialize()
{
    m_boardList = std::make_unique<CUSBModuleGlobal>();
    m_mainBoard = std::make_unique<CBoardModule>();
    m_extBoard = std::make_unique<CBoardModule>();
    m_infoTable = std::make_unique<CSensorRegInfoTable>();
    m_dataTable = std::make_unique<CSensorRegDataTable>(m_mainBoard.get());
    m_dviTable = std::make_unique<CDviRegDataTable>(m_mainBoard.get(), kDviChannels);
    m_dviTable->InitRegisterTable();
    m_sensorCtrl = std::make_unique<CSensorCtrl>(m_mainBoard.get(), m_extBoard.get(), m_dataTable.get(),
                                                 m_infoTable.get(), m_dviTable.get());
    m_dialog = std::make_unique<CDialogInput>(m_boardList.get(), m_sensorCtrl.get(), m_mainBoard.get(),
                                              m_extBoard.get(), m_dataTable.get(), m_infoTable.get(),
                                              m_dviTable.get());
    m_dialog->RefreshMonitorFlags();
    m_dialog->SetExtBoardSetting(1);
    m_dialog->SetExtBoardPath("");
    m_dialog->ReopenBoard();
    m_dialog->SetMonitorMode(0);
    m_sensorCtrl->SetDialogInput(m_dialog.get());
    return true;
}

// Frees roughly in reverse order of Initialize, so the tables go before the board they point to.
// An open board needs CloseBoard first, because the teardown macro and the power-off are called
// there.
void KiteBoardAccess::Teardown()
{
    m_errors.clear();
    DeleteKestrelFile(&m_kestrel);
    m_dialog.reset();
    m_sensorCtrl.reset();
    m_dviTable.reset();
    m_dataTable.reset();
    m_infoTable.reset();
    m_mainBoard.reset();
    m_extBoard.reset();
    m_boardList.reset();
}

bool KiteBoardAccess::SelectBoard(const std::string& devicePath)
{
    // Before Initialize there is no dialog, and the answer is false.
    return m_dialog && m_dialog->SelectBoardByPath(devicePath);
}

bool KiteBoardAccess::OpenBoard(const std::string& icfPath)
{
    std::string resolved;
    if (!m_sensorCtrl || !ResolveMacroPath(icfPath, resolved)) return false;
    if (m_sensorCtrl->GetMonitorState(false) != 0) {
        xnLogError(kBoardAccessMask, "Failed to start monitoring");
        return false;
    }
    std::string firmware;
    // Reading the firmware version shows whether a board answers before any monitor setting is
    // changed.
    if (!m_mainBoard->GetFirmwareVersion(firmware)) {
        xnLogError(kBoardAccessMask, "Couldn't find KITE Board");
        return false;
    }
    m_dialog->SetMonitorControlMode(1);
    m_dataTable->SetChipIdReadBit(0);
    m_dataTable->ClearCIDTable();
    m_sensorCtrl->SetIcfPath(resolved);
    if (m_sensorCtrl->StartMonitor(this)) return true;
    xnLogError(kBoardAccessMask, "Failed to PowerOnSequence");
    // A sequence that failed halfway may already have set a teardown macro and powered parts on,
    // so the full closing path runs.
    CloseBoard();
    m_dialog->SetMonitorControlMode(0);
    return false;
}

void KiteBoardAccess::CloseBoard()
{
    if (!m_sensorCtrl) return;
    // The teardown macro runs while the sensor interface is still configured:
    // the power-off sequence clears the interface mode, after which a
    // sensor(addr) = v write in the teardown would reach nothing.
    if (!m_teardownMacroPath.empty()) {
        // The result is ignored, so a failing macro does not keep the power on. The path is passed
        // by reference, hence it is cleared only after the run; clearing it keeps a second
        // CloseBoard from running the macro again.
        RunMacro(m_teardownMacroPath, false);
        m_teardownMacroPath.clear();
    }
    m_sensorCtrl->PowerOff();
    m_sensorCtrl->StopMonitor();
    DeleteKestrelFile(&m_kestrel);
    m_dialog->SetMonitorControlMode(0);
}

bool KiteBoardAccess::StopCapture()
{
    if (!m_sensorCtrl) return false;
    const bool stopped = m_sensorCtrl->StopGrabberThread();
    // The control mode goes back to 0 even when the thread did not stop; only the return value
    // tells the difference.
    m_dialog->SetMonitorControlMode(0);
    return stopped;
}
