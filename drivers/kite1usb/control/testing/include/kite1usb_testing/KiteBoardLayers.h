#pragma once

#include <cstdint>

#include "kite1usb/BoardModule.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/SensorCtrlIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "kite1usb/USBModuleGlobal.h"

// The sensor control as the board selection sees it: a monitor state.
class FixedStateSensorCtrl : public CSensorCtrlIF
{
public:
    bool StopMonitor() override { return true; }
    std::uint32_t GetMonitorState(bool) override { return state; }
    std::uint32_t state = 0;
};

// For tests: the register tables and the board selection over one board
// module, as the board access builds them, with a sensor control of a fixed
// monitor state. A test fixture derives from it after the fixture that
// holds the module.
class KiteBoardLayers
{
protected:
    explicit KiteBoardLayers(CBoardModule& module) : mainBoard(&module) {}

    CBoardModule* mainBoard;
    CUSBModuleGlobal boardList;
    FixedStateSensorCtrl sensorCtrl;
    CBoardModule extBoard;
    CSensorRegDataTable dataTable{mainBoard};
    CSensorRegInfoTable infoTable;
    CDviRegDataTable dviTable{mainBoard, 4};
    CDialogInput dialog{&boardList, &sensorCtrl, mainBoard, &extBoard, &dataTable, &infoTable, &dviTable};
};
