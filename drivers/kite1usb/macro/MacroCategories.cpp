#include "MacroCategories.h"

#include "ClockCommands.h"
#include "ComCommands.h"
#include "CropCommands.h"
#include "DirectCommands.h"
#include "DviCommands.h"
#include "ExtBrdCommands.h"
#include "PowerCommands.h"
#include "ResetCommands.h"
#include "SensorCommands.h"
#include "SystemCommands.h"
#include "kestrel/KestrelIF.h"
#include "sextant/CMacroFileIF.h"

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
    const LoadInfoFunction loadInfo = kestrel != nullptr ? kestrel->GetLoadInfoFunction() : nullptr;

    const KiteComTargets com{board, extBoard, dataTable, boardSelection};

    add(new CMacroCategoryCmdClock_Freq(board), true);
    add(new CMacroCategoryCmdClock_Switch(board), false);
    add(new CMacroCategoryCmdCom_Config(com), false);
    add(new CMacroCategoryCmdCom_Control(board), false);
    add(new CMacroCategoryCmdCom_AvfmtDataPhase(board), false);
    add(new CMacroCategoryCmdCom_DataType(com), false);
    add(new CMacroCategoryCmdCom_PllClockCtrl(board), false);
    add(new CMacroCategoryCmdCom_SmiaClass, false);
    add(new CMacroCategoryCmdCom_ParaSyncPos, false);
    add(new CMacroCategoryCmdCom_BitWidth(initialise), false);
    add(new CMacroCategoryCmdCom_AvcisMode(dataTable), false);
    add(new CMacroCategoryCmdCom_ModeChangeExtClock(board), false);
    add(new CMacroCategoryCmdCom_ModeChangeDviStop(board), false);
    add(new CMacroCategoryCmdCom_MipiConfig, false);
    add(new CMacroCategoryCmdCom_ParaConfig, false);
    add(new CMacroCategoryCmdCom_LvdsConfig, false);
    add(new CMacroCategoryCmdCom_AvFormatConfig, false);
    add(new CMacroCategoryCmdCom_SlvsecConfig(board), false);
    add(new CMacroCategoryCmdCrop_Area, true);
    add(new CMacroCategoryCmdDirect_FPGA(board), false);
    add(new CMacroCategoryCmdDirect_i2c8(board), false);
    add(new CMacroCategoryCmdDirect_i2c16(board), false);
    add(new CMacroCategoryCmdDvi_Register(dviTable), true);
    add(new CMacroCategoryCmdDvi_Send(dviTable), false);
    add(new CMacroCategoryCmdPower_Level, false);
    add(new CMacroCategoryCmdPower_Switch(board), true);
    add(new CMacroCategoryCmdPower_Timing, false);
    add(new CMacroCategoryCmdReset_Assertion(board), true);
    add(new CMacroCategoryCmdReset_SwResetConfig, false);
    add(new CMacroCategoryCmdSensor_SetSlaveAddress(dataTable), false);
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
