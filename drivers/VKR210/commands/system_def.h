#pragma once

#include "commands/command_support.h"

// Register definition files: loaded into definition slot 0 and sent to the
// sensors as one ALL SEND of the register panel.

// system.def_load(file)
class CMacroCategoryCmdSystem_DefLoad : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_DefLoad(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.def_send()
class CMacroCategoryCmdSystem_DefSend : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_DefSend(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.def_multi_send(file [, channel mask [, slave]]): loads and sends
// the file to the channels of the mask at once, the board's channel slave
// registers (and channel selection) set for the send and put back after it.
class CMacroCategoryCmdSystem_DefMultiSend : public CVkrMacroCommand
{
public:
    CMacroCategoryCmdSystem_DefMultiSend(CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator);
    bool vfRun(CMacroPropertyIF* call) override;
};
