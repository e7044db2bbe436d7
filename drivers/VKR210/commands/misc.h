#pragma once

#include "commands/VkrMacroCommand.h"

// misc.int_variable("name") reads or (assigned) sets an integer the input
// panel keeps for every macro file of the device; without an argument it
// removes them all.
class CMacroCategoryCmdMisc_IntVariable : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdMisc_IntVariable(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
