#pragma once

#include <string>

#include "KiteMacroCommon.h"
#include "kestrel/KestrelIF.h"

class CSensorRegDataTableIF;
class CSensorRegInfoTableIF;
class CDialogInput;

// system.load_info(file [, device read]) reads a register information file
// into the information table and the register cache; system.load_info(kind,
// file [, index]) hands an exposure table to the exposure plug-in. Only
// while the board is initialised.
class CMacroCategoryCmdSystem_LoadInfo : public kite_macro::KiteCommand
{
public:
    CMacroCategoryCmdSystem_LoadInfo(CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable,
                                     LoadInfoFunction loadInfo, bool initialise);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    bool RunRegisterInfoForm(CMacroPropertyIF& call, std::int32_t deviceRead);
    bool RunExposureForm(CMacroPropertyIF& call, std::int32_t index);
    // Empty on success, else the error text; what was added before a failing
    // record stays.
    std::string LoadRegisterInfoFile(const std::string& path);
    // The control type com.config or else com.control recorded; empty when
    // one of them is not registered.
    std::optional<std::uint32_t> RecordedControlType() const;

    CSensorRegDataTableIF* m_dataTable;
    CSensorRegInfoTableIF* m_infoTable;
    LoadInfoFunction m_loadInfo;
    bool m_initialise;
};

// system.load_macro(x, file): records the macro the board access runs when
// it closes the board. Only while the board is initialised.
class CMacroCategoryCmdSystem_LoadMacro : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdSystem_LoadMacro(bool initialise);
    bool vfRun(CMacroPropertyIF* call) override;

    // Empty until a run recorded one.
    const std::string& GetMacroPath() const { return m_macroPath; }

private:
    bool m_initialise;
    std::string m_macroPath;
};

// system.usb_monitor_ctrl(on): switches the USB monitor and waits, on the
// project clock, until the capture side reports the state.
class CMacroCategoryCmdSystem_UsbMonitorCtrl : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdSystem_UsbMonitorCtrl(CDialogInput* boardSelection);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CDialogInput* m_boardSelection;
};

// system.set_bulkread_mode([mode]): how the grabber reads frames (0 by
// board kind, 1 KITE mode, 2 HBUSB30 mode), taken when the monitor starts.
class CMacroCategoryCmdSystem_SetBulkReadMode : public kite_macro::KiteCommand
{
public:
    explicit CMacroCategoryCmdSystem_SetBulkReadMode(CDialogInput* boardSelection);
    bool vfRun(CMacroPropertyIF* call) override;

private:
    CDialogInput* m_boardSelection;
};
