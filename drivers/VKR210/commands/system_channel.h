#pragma once

#include "commands/VkrMacroCommand.h"

// system.set_ch(n): the channel that channel-addressed commands act on; a
// channel the board lacks is logged and leaves the current one.
class CMacroCategoryCmdSystem_SetCh : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSystem_SetCh(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.get_ch(): the current channel.
class CMacroCategoryCmdSystem_GetCh : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSystem_GetCh(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};

// system.reglog_enable(0|1): the process-wide I2C register log.
class CMacroCategoryCmdSystem_RegLogEnable : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdSystem_RegLogEnable(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
