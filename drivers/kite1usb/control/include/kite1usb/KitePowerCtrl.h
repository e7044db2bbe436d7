#pragma once

#include <atomic>
#include <string>

#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/KiteBoardAccessIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"

// Brings an opened KITE board to the state its icf file expects, and takes
// it out of capture again. Owns none of what it is given; only the board
// access may be absent. The power board is the one carrying the bulk pipe:
// the main board, or the extension board when an HBUSB30 is used.
class KitePowerCtrl
{
public:
    KitePowerCtrl(CBoardModuleIF* mainBoard, CBoardModuleIF* powerBoard, CSensorRegDataTableIF* dataTable,
                  CSensorRegInfoTableIF* infoTable, CDviRegDataTableIF* dviTable, KiteBoardAccessIF* boardAccess,
                  std::string icfPath);
    virtual ~KitePowerCtrl() = default;

    bool PowerOnSequence();
    bool PowerOffSequence();
    bool IsBusy() const { return m_busy.load(); }

private:
    bool RunPowerOnSteps();
    bool IsMainGroupOrHbusb30() const;

    std::atomic<bool> m_busy{false};
    CBoardModuleIF* m_mainBoard;
    CBoardModuleIF* m_powerBoard;
    CSensorRegDataTableIF* m_dataTable;
    CSensorRegInfoTableIF* m_infoTable;
    CDviRegDataTableIF* m_dviTable;
    KiteBoardAccessIF* m_boardAccess;
    std::string m_icfPath;
    bool m_usb3 = false;
};
