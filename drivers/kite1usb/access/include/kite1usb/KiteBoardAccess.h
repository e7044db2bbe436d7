#pragma once

#include <OniCEnums.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kite1usb/KiteBoardAccessIF.h"

class CBoardModule;
class CDialogInput;
class CDviRegDataTable;
class CKestrelIF;
class CMacroFileIF;
class CSensorCtrl;
class CSensorRegDataTable;
class CSensorRegInfoTable;
class CUSBModuleGlobal;
struct ExposureResult;
struct KiteExposureTarget;

// The one way the KITE device and its stream reach the hardware: owns the
// board layer, opens a board with an icf file and closes it, runs macro
// files with the driver's commands and the exposure plug-in registered,
// serves register reads and writes, and gain and exposure through the
// plug-in. Called on the application's thread.
class KiteBoardAccess : public KiteBoardAccessIF
{
public:
    // The longest path a macro file may have, with its terminator.
    static constexpr std::size_t kMaxPath = 260;

    KiteBoardAccess();
    ~KiteBoardAccess() override;
    KiteBoardAccess(const KiteBoardAccess&) = delete;
    KiteBoardAccess& operator=(const KiteBoardAccess&) = delete;

    bool Initialize();
    void Teardown();
    bool SelectBoard(const std::string& devicePath);
    bool OpenBoard(const std::string& icfPath);
    void CloseBoard();
    bool StopCapture();
    bool RunMacro(const std::string& path, bool initialising) override;
    std::vector<std::string> GetErrorList() const { return m_errors; }
    bool GetRTLVersion(std::string& text);
    bool GetFPGAVersion(std::string& text);
    // Status 0, 1 when a byte could not be moved (every byte is still
    // tried), 4 for a bad argument.
    OniStatus ReadRegister(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count);
    OniStatus WriteRegister(std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                            std::uint32_t count);
    // A relative path joined to the current folder; false when the result
    // would not fit kMaxPath.
    bool ResolveMacroPath(const std::string& path, std::string& resolved);

    // Gain (table target 0) and exposure (target 1) by index and channel,
    // both 0..3. Status 0, 1 failure, 4 bad argument or value out of range;
    // a refused set keeps the value stored before.
    OniStatus GetGainValue(std::uint32_t index, std::uint32_t channel, double* value);
    OniStatus SetGainValue(std::uint32_t index, std::uint32_t channel, double value);
    OniStatus GetGainMin(std::uint32_t index, std::uint32_t channel, double* value);
    OniStatus GetGainMax(std::uint32_t index, std::uint32_t channel, double* value);
    bool GetGainRegTable(std::uint32_t index, std::uint32_t channel, ExposureResult* result);
    OniStatus GetExposureValue(std::uint32_t index, std::uint32_t channel, double* value);
    OniStatus SetExposureValue(std::uint32_t index, std::uint32_t channel, double value);
    OniStatus GetExposureMin(std::uint32_t index, std::uint32_t channel, double* value);
    OniStatus GetExposureMax(std::uint32_t index, std::uint32_t channel, double* value);
    bool GetExposureRegTable(std::uint32_t index, std::uint32_t channel, ExposureResult* result);
    bool WriteSensorRegister(std::uint16_t address, std::uint8_t lsb, std::uint8_t length, std::uint32_t value);
    // Every loaded gain and exposure to its own lower limit.
    void ResetExposureToMinimum();

    std::uint32_t GetBitWidth() const { return m_bitWidth; }
    const std::string& GetTeardownMacroPath() const { return m_teardownMacroPath; }
    CSensorCtrl* GetSensorCtrl() const { return m_sensorCtrl.get(); }
    CDialogInput* GetDialogInput() const { return m_dialog.get(); }
    CBoardModule* GetMainBoard() const { return m_mainBoard.get(); }
    CSensorRegDataTable* GetDataTable() const { return m_dataTable.get(); }
    CSensorRegInfoTable* GetInfoTable() const { return m_infoTable.get(); }
    CKestrelIF* GetKestrel() const { return m_kestrel; }

private:
    bool ReadByte8(std::uint8_t slave, std::uint8_t address, std::uint8_t* value);
    bool ReadByte16(std::uint8_t slave, std::uint16_t address, std::uint8_t* value);
    bool WriteByte8(std::uint8_t slave, std::uint8_t address, std::uint8_t value);
    bool WriteByte16(std::uint8_t slave, std::uint16_t address, std::uint8_t value);
    // The argument checks of both register commands; 0 when they pass, with
    // the address width chosen.
    OniStatus CheckRegisterRange(std::uint32_t slave, std::uint32_t address, const void* buffer, std::uint32_t count,
                                 bool& wide);
    // One byte at a time over the chosen access; 1 when any byte failed.
    template <class Transfer>
    OniStatus EachByte(std::uint32_t count, Transfer transfer);
    // The registrations, load and run of a created macro file.
    bool RunMacroFile(CMacroFileIF* file, const std::string& resolved, bool initialising);
    OniStatus GetValue(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel, double* value);
    OniStatus SetValue(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel, double value);
    OniStatus GetLimit(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel, double* value,
                       bool upper);
    bool GetRegTable(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel,
                     ExposureResult* result);
    // True when the plug-in holds an exposure profile there; the lines of the
    // two refusals otherwise.
    bool IsLoaded(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel);
    bool WriteRegisterList(const ExposureResult& result);

    std::unique_ptr<CUSBModuleGlobal> m_boardList;
    std::unique_ptr<CBoardModule> m_mainBoard;
    std::unique_ptr<CBoardModule> m_extBoard;
    std::unique_ptr<CSensorRegInfoTable> m_infoTable;
    std::unique_ptr<CSensorRegDataTable> m_dataTable;
    std::unique_ptr<CDviRegDataTable> m_dviTable;
    std::unique_ptr<CSensorCtrl> m_sensorCtrl;
    std::unique_ptr<CDialogInput> m_dialog;
    CKestrelIF* m_kestrel = nullptr;
    std::string m_teardownMacroPath;
    std::vector<std::string> m_errors;
    std::uint32_t m_bitWidth = 10;
};
