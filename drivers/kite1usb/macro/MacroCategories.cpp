/*
 * Builds command objects around the board, table and dialog pointers it is given and passes them
 * one by one to the macro file. Each registration carries DeleteMacroCategory, so the file can
 * free a command without knowing its class. No pointer is kept here after the call returns.
 */
#include "MacroCategories.h"

#include "ExtBrdCommands.h"
#include "SensorCommands.h"
#include "SystemCommands.h"
#include "kestrel/KestrelIF.h"
#include "sextant/CMacroFileIF.h"

// Commands must come from plain new to match this delete, which does nothing for null.
void DeleteMacroCategory(CMacroCategoryBase* command) { delete command; }

bool RegisterMacroCategories(CMacroFileIF* file, CBoardModuleIF* board, CBoardModuleIF* extBoard,
                             CSensorRegDataTableIF* dataTable, CSensorRegInfoTableIF* infoTable,
                             CDviRegDataTableIF* dviTable, CDialogInput* boardSelection, CKestrelIF* kestrel,
                             bool initialise)
{
    // The order is the command table's; the engine's answers are not examined.
    const auto add = [file](CMacroCategoryBase* command, bool isDefault) {
        file->vfRegisterCategory(DeleteMacroCategory, command, isDefault);
    };
    // Without a kestrel object the function pointer is null and is handed to the load-info command
    // as such.
    const LoadInfoFunction loadInfo = kestrel != nullptr ? kestrel->GetLoadInfoFunction() : nullptr;

    // ---- clock, com, crop, direct, dvi, power and reset: the interface
    // configuration and board control commands (extBoard, dviTable) go here.
    static_cast<void>(extBoard);
    static_cast<void>(dviTable);

    add(new CMacroCategoryCmdSensor_SetSlaveAddress(dataTable), false);
    // The one command registered here as a default.
    add(new CMacroCategoryCmdSensor_Register(dataTable, infoTable), true);
    add(new CMacroCategoryCmdSensor_ChipIdReadBit(dataTable, boardSelection), false);
    add(new CSensorBurstMode(dataTable), false);
    add(new CMacroCategoryCmdSystem_LoadInfo(dataTable, infoTable, loadInfo, initialise), false);
    add(new CMacroCategoryCmdSystem_LoadMacro(initialise), false);
    add(new CMacroCategoryCmdSystem_UsbMonitorCtrl(boardSelection), false);
    add(new CMacroCategoryCmdSystem_SetBulkReadMode(boardSelection), false);
    add(new CMacroCategoryCmdExtBrd_GsSensorCtrl(board), false);
    add(new CMacroCategoryCmdExtBrd_GsBuffer(board), false);
    return true;
}
