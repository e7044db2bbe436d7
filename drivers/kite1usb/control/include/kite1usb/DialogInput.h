#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CUSBModuleGlobal;
class CSensorCtrlIF;
class CBoardModuleIF;
class CSensorRegDataTableIF;
class CSensorRegInfoTableIF;
class CDviRegDataTableIF;

// Board selection: opens the board behind a device path, reads and names its
// kind, keeps the USB-monitor flags of the board and the settings the capture
// side reads. Owns none of what it is given. Used on the board access's
// thread, except the capturing flag and the monitor mode, which the grabber
// and the macro thread share.
class CDialogInput
{
public:
    CDialogInput(CUSBModuleGlobal* boardList, CSensorCtrlIF* sensorCtrl, CBoardModuleIF* mainBoard,
                 CBoardModuleIF* extBoard, CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable,
                 CDviRegDataTableIF* dviTable);

    // 1 opened, 0 failed.
    int InitBoard();
    bool ReadBoardKind(CBoardModuleIF* board, std::uint32_t* kind, std::string& kindName, std::string& rtlVersion,
                       std::string& firmwareVersion);
    // False for a kind without a name; the name is then left as it was.
    static bool GetBoardKindName(std::uint32_t kind, std::string& name);
    std::string GetCurrentDevicePath() const;
    // An empty path selects no board and still answers true; the main board
    // then reads back the unknown kind 255.
    bool SelectBoardByPath(const std::string& devicePath);
    int ReselectBoard();
    bool SetMonitorControlMode(std::uint32_t mode);
    bool SetUsbMonitor(std::uint32_t on);
    bool ReopenBoard();
    void RefreshMonitorFlags();

    // The monitor state the macro commands see.
    std::uint8_t GetUsbMonitorState() const;

    void SetCapturing(std::uint8_t capturing) { m_capturing = capturing; }
    std::uint8_t GetCapturing() const { return m_capturing; }
    // 0 choose by board, 1 KITE mode, 2 HBUSB30 mode.
    void SetMonitorMode(std::uint32_t mode) { m_monitorMode = mode; }
    std::uint32_t GetMonitorMode() const { return m_monitorMode; }
    void SetExtBoardSetting(std::uint8_t use) { m_extBoardSetting = use; }
    std::uint8_t GetExtBoardSetting() const { return m_extBoardSetting; }
    void SetExtBoardPath(const std::string& path) { m_extBoardPath = path; }
    // Instance ids of the HBUSB30 boards beside the main board, found by InitBoard.
    const std::vector<std::string>& GetCandidates() const { return m_candidates; }
    std::uint8_t GetBoardOpen() const { return m_boardOpen; }
    std::uint32_t GetMonitorControlMode() const { return m_monitorControlMode; }
    std::uint8_t IsMonitorAvailable() const { return m_monitorAvailable; }
    std::uint8_t IsMonitorRunning() const { return m_monitorRunning; }
    std::uint8_t IsStreamMode1() const { return m_streamMode1; }
    std::uint8_t IsLegacyOutputActive() const { return m_legacyOutputActive; }

    CUSBModuleGlobal* GetBoardList() const { return m_boardList; }
    CSensorCtrlIF* GetSensorCtrl() const { return m_sensorCtrl; }
    CBoardModuleIF* GetMainBoard() const { return m_mainBoard; }
    CBoardModuleIF* GetExtBoard() const { return m_extBoard; }
    CSensorRegDataTableIF* GetDataTable() const { return m_dataTable; }
    CSensorRegInfoTableIF* GetInfoTable() const { return m_infoTable; }
    CDviRegDataTableIF* GetDviTable() const { return m_dviTable; }

private:
    // 1 when the board should use its legacy output: stream mode 2, or the
    // monitor not both available and running.
    std::uint32_t LegacyOutputWanted() const;
    void FindHbusb30Candidates();
    void OpenExtensionBoard();

    CUSBModuleGlobal* m_boardList;
    CSensorCtrlIF* m_sensorCtrl;
    CBoardModuleIF* m_mainBoard;
    CBoardModuleIF* m_extBoard;
    CSensorRegDataTableIF* m_dataTable;
    CSensorRegInfoTableIF* m_infoTable;
    CDviRegDataTableIF* m_dviTable;
    std::atomic<std::uint8_t> m_capturing{0};
    std::uint8_t m_boardOpen = 0;
    std::uint8_t m_extBoardSetting = 0;
    std::string m_extBoardPath;
    std::vector<std::string> m_candidates;
    std::string m_mainDevicePath;
    std::atomic<std::uint32_t> m_monitorMode{0};
    std::uint8_t m_monitorAvailable = 0;
    std::uint8_t m_monitorRunning = 0;
    std::uint8_t m_streamMode1 = 0;
    std::uint8_t m_legacyOutputActive = 0;
    std::uint32_t m_monitorControlMode = 0;
};
