#pragma once

#include "commands/VkrMacroCommand.h"

// wait_ms.wait_ms(ms), the category's default: waits on the macro thread
// and marks the wait in the def dump.
class CMacroCategoryCmdWaitms_waitms_forVKR : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdWaitms_waitms_forVKR(const VkrCommandContext& context);
    bool vfRun(CMacroPropertyIF* call) override;
};
