#pragma once

#include "commands/VkrMacroCommand.h"

// board.exist_vkr217: 1 when the VKR-217 variant answers a version other
// than 0, else 0.
class CMacroCategoryCmdBoard_ExistVKR217 : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdBoard_ExistVKR217(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
