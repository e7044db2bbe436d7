#pragma once

#include "commands/command_support.h"

// Register information files (what sensor.register and the exposure
// profiles find registers by) and the slave addresses and master/slave
// combinations the translator uses.

// system.load_info(file [, slot])
class CMacroCategoryCmdSystem_LoadInfo : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_LoadInfo(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.load_multi_info(file, channel mask, target kind, target name, target number):
// the slot follows from kind and channels; kinds 1 and 2 move the addresses
// to the channels' upper address word.
class CMacroCategoryCmdSystem_LoadMultiInfo : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_LoadMultiInfo(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.set_combination(master, channel mask, target kind, target name [, second name])
class CMacroCategoryCmdSystem_SetCombination : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_SetCombination(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.set_slave_address(channel mask, slave, target kind)
class CMacroCategoryCmdSystem_SetSlaveAddress : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_SetSlaveAddress(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};
