/*
 * Reads what the opened board reports, turns it into flags, and writes back the output select that
 * follows from them. InitBoard and SelectBoardByPath both set the kind on the main board, write
 * the select and then reread the flags through RefreshMonitorFlags. ReselectBoard and ReopenBoard
 * run InitBoard while the sensor control is not idle and otherwise just list the devices again.
 * With the extension setting at 1, InitBoard also searches the listed devices for an HBUSB30,
 * which relies on the main device path remembered by SelectBoardByPath.
 */
#include "kite1usb/DialogInput.h"

#include <algorithm>
#include <chrono>

#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/FpgaCommandRecord.h"
#include "kite1usb/KiteUsbIds.h"
#include "kite1usb/SensorCtrlIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/USBModule.h"
#include "kite1usb/USBModuleGlobal.h"
#include "oniutil/log.h"
#include "tq/clock.h"

namespace {

constexpr const char* kDialogInputLogMask = "KiteDialogInput";
constexpr int kKindAttempts = 10;
constexpr auto kKindRetryWait = std::chrono::milliseconds(200);
constexpr std::uint32_t kStreamMode2 = 2;

// The device path of a present KITE board, or an empty text.
std::string DevicePathOf(const std::string& instanceId)
{
    char path[512] = {};
    // A module of its own does the lookup, so the devices selected in m_mainBoard and m_extBoard
    // stay as they are.
    CUSBModule lookup;
    if (!lookup.GetDevicePath(kKiteInterfaceGuid, path, sizeof(path), instanceId)) return {};
    return path;
}

}  // namespace

CDialogInput::CDialogInput(CUSBModuleGlobal* boardList, CSensorCtrlIF* sensorCtrl, CBoardModuleIF* mainBoard,
                           CBoardModuleIF* extBoard, CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable,
                           CDviRegDataTableIF* dviTable)
    : m_boardList(boardList),
      m_sensorCtrl(sensorCtrl),
      m_mainBoard(mainBoard),
      m_extBoard(extBoard),
      m_dataTable(dataTable),
      m_infoTable(infoTable),
      m_dviTable(dviTable)
{
}

// ReadBoardKind takes a kind without a name as not yet readable, so a kind missing from this
// switch fails there after all its retries.
bool CDialogInput::GetBoardKindName(std::uint32_t kind, std::string& name)
{
    switch (kind) {
        case kKite1:
            name = "KITE1";
            return true;
        case kKite2:
            name = "KITE2";
            return true;
        case kKiteMini:
            name = "KITE-mini";
            return true;
        case kKiteF1:
            name = "KITE-F1";
            return true;
        case kKiteMini2:
            name = "KITE-mini2";
            return true;
        case kKiteMiniG:
            name = "KITE-miniG";
            return true;
        case kKite3:
            name = "KITE3";
            return true;
        case kEmb:
            name = "EMB";
            return true;
        case kHbusb30:
            name = "HBUSB30";
            return true;
        case kMeridianCam:
            name = "MeridianCam";
            return true;
        default:
            return false;
    }
}

bool CDialogInput::ReadBoardKind(CBoardModuleIF* board, std::uint32_t* kind, std::string& kindName,
                                 std::string& rtlVersion, std::string& firmwareVersion)
{
    // An empty version text or an unnamed kind is retried, while an exception or a failed firmware
    // read gives up at once. The wait also follows the last attempt, so a board that keeps
    // answering badly costs 10 x 200 ms = 2 s besides the transfers.
    for (int attempt = 0; attempt < kKindAttempts; ++attempt) {
        try {
            board->FPGACmdGetRTLVer(rtlVersion, nullptr);
        } catch (EUSBModuleException) {
            return false;
        }
        if (!board->GetFirmwareVersion(firmwareVersion)) return false;
        *kind = board->FPGACmdGetBoardType();
        // A name left from an earlier attempt or call must not pass an unknown kind.
        kindName.clear();
        GetBoardKindName(*kind, kindName);
        if (!firmwareVersion.empty() && !rtlVersion.empty() && !kindName.empty()) return true;
        tq::clock::sleep_for(kKindRetryWait);
    }
    return false;
}

std::uint32_t CDialogInput::LegacyOutputWanted() const
{
    const bool live = m_monitorAvailable && m_monitorRunning;
    return (m_mainBoard->GetStreamMode() == kStreamMode2 || !live) ? 1 : 0;
}

int CDialogInput::InitBoard()
{
    std::uint32_t kind = kUnknownBoard;
    std::string name, rtl, firmware;
    if (!ReadBoardKind(m_mainBoard, &kind, name, rtl, firmware)) {
        // Chip ID data held from an earlier board must not outlive a failed open.
        m_dataTable->SetChipIdReadBit(0);
        m_dataTable->ClearCIDTable();
        return 0;
    }
    m_mainBoard->SetBoardType(kind);
    // The flags used here are still those from before this call. On a new object both are 0, so 1
    // is written, and RefreshMonitorFlags then reads the select back from the board.
    m_mainBoard->SetLegacyOutputSelect(LegacyOutputWanted());
    RefreshMonitorFlags();
    if (m_extBoardSetting == 1) OpenExtensionBoard();
    return 1;
}

void CDialogInput::OpenExtensionBoard()
{
    FindHbusb30Candidates();
    const std::string path = GetCurrentDevicePath();
    // No HBUSB30: an empty instance id would find the first KITE board of
    // any kind, the main board itself.
    if (path.empty()) return;
    // The candidate search has pointed m_extBoard at one device after another, so the chosen one
    // must be selected again. The text passed is an instance id, as stored in the candidate list.
    m_extBoard->FindDevicePath(path);
    std::uint32_t kind = kUnknownBoard;
    std::string name, rtl, firmware;
    // A board that cannot be read or is of another kind leaves the type of m_extBoard unchanged.
    if (ReadBoardKind(m_extBoard, &kind, name, rtl, firmware) && kind == kHbusb30) m_extBoard->SetBoardType(kHbusb30);
}

void CDialogInput::FindHbusb30Candidates()
{
    m_candidates.clear();
    if (!m_boardList->EnumerateDevices()) return;
    for (const std::string& instanceId : m_boardList->InstanceIds()) {
        const std::string path = DevicePathOf(instanceId);
        // Instance ids and device paths are different texts, so the main board is recognised by
        // its resolved path. While m_mainDevicePath is empty, this test excludes no present board.
        if (path.empty() || path == m_mainDevicePath) continue;
        if (m_extBoard->FindDevicePath(instanceId) && m_extBoard->FPGACmdGetBoardType() == kHbusb30) {
            m_candidates.push_back(instanceId);
        }
    }
}

std::string CDialogInput::GetCurrentDevicePath() const
{
    if (!m_extBoardPath.empty()) {
        // A configured id that was not found gives an empty text instead of falling back to
        // another HBUSB30. The first candidate is taken just when nothing is configured.
        const bool listed = std::find(m_candidates.begin(), m_candidates.end(), m_extBoardPath) != m_candidates.end();
        return listed ? m_extBoardPath : std::string();
    }
    return m_candidates.empty() ? std::string() : m_candidates.front();
}

bool CDialogInput::SelectBoardByPath(const std::string& devicePath)
{
    if (!m_mainBoard->SelectDevicePath(devicePath)) {
        xnLogError(kDialogInputLogMask, "Failed to select USB device: devPath=%s", devicePath.c_str());
        return false;
    }
    m_mainDevicePath = devicePath;
    m_mainBoard->SetBoardType(m_mainBoard->DetectBoardType());
    m_mainBoard->SetLegacyOutputSelect(LegacyOutputWanted());
    RefreshMonitorFlags();
    return true;
}

// Drops the main board's selection and kind before looking at the monitor state. When the state is
// not 0 the answer is InitBoard's own result, unlike ReopenBoard, which ignores it.
int CDialogInput::ReselectBoard()
{
    m_mainBoard->SelectDevicePath("");
    m_mainDevicePath.clear();
    m_mainBoard->SetBoardType(kUnknownBoard);
    if (m_sensorCtrl->GetMonitorState(false) != 0) {
        m_boardOpen = 1;
        return InitBoard();
    }
    m_boardOpen = 0;
    return m_boardList->EnumerateDevices() ? 1 : 0;
}

bool CDialogInput::ReopenBoard()
{
    if (m_sensorCtrl->GetMonitorState(false) != 0) {
        // m_boardOpen follows the monitor state and is set before InitBoard, whose result does not
        // change it.
        m_boardOpen = 1;
        InitBoard();
        return true;
    }
    m_boardOpen = 0;
    return m_boardList->EnumerateDevices();
}

// The stored mode decides what GetUsbMonitorState reports: arguments 0 and 1 store 0, argument 2
// stores 1. Other arguments change nothing and still answer true.
bool CDialogInput::SetMonitorControlMode(std::uint32_t mode)
{
    switch (mode) {
        case 0:
            m_monitorControlMode = 0;
            if (m_boardOpen == 1) ReopenBoard();
            break;
        case 1:
            m_monitorControlMode = 0;
            // With availability at 0, LegacyOutputWanted answers 1 until RefreshMonitorFlags or
            // mode 2 in stream mode 2 sets it again.
            m_monitorAvailable = 0;
            m_streamMode1 = 0;
            break;
        case 2:
            m_monitorControlMode = 1;
            if (m_mainBoard->GetStreamMode() == kStreamMode2) {
                m_monitorAvailable = 1;
            } else {
                // Outside stream mode 2 the monitor stays available only if it is also running:
                // available 1 and running 0 gives 0.
                m_monitorAvailable = (m_monitorAvailable && m_monitorRunning) ? 1 : 0;
                m_streamMode1 = 0;
            }
            break;
        default:
            break;
    }
    return true;
}

// The running flag must change before the last write, since LegacyOutputWanted reads it. Switching
// on with available 1, running 0 and stream mode 1 writes select 1, enables the monitor, then
// writes select 0. With available 0 the last write is 1 again.
bool CDialogInput::SetUsbMonitor(std::uint32_t on)
{
    if (!m_monitorAvailable || !m_monitorRunning) m_mainBoard->SetLegacyOutputSelect(1);
    m_monitorRunning = on ? 1 : 0;
    m_mainBoard->SetMonitorEnable(on);
    m_mainBoard->SetLegacyOutputSelect(LegacyOutputWanted());
    return true;
}

// Running and legacy output are never both set here: an enabled monitor wins whatever the select
// holds. In stream mode 2 a nonzero select does not count as active legacy output.
void CDialogInput::RefreshMonitorFlags()
{
    m_streamMode1 = m_mainBoard->GetStreamMode() == 1 ? 1 : 0;
    m_monitorAvailable = 1;
    if (m_mainBoard->GetMonitorEnable() == 1) {
        m_monitorRunning = 1;
        m_legacyOutputActive = 0;
    } else if (m_mainBoard->GetStreamMode() != kStreamMode2 && m_mainBoard->GetLegacyOutputSelect() != 0) {
        m_legacyOutputActive = 1;
        m_monitorRunning = 0;
    } else {
        m_monitorRunning = 0;
        m_legacyOutputActive = 0;
    }
}

std::uint8_t CDialogInput::GetUsbMonitorState() const
{
    // Mode 0 reports the flag read from or written to the board, the other mode what was last
    // passed to SetCapturing.
    return m_monitorControlMode == 0 ? m_monitorRunning : m_capturing.load();
}
