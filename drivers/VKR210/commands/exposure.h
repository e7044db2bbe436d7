#pragma once

#include <cstdint>

#include "commands/command_support.h"
#include "winlayer/CString.h"

// exposure.load_info(target, index, algorithm, file, channel mask): reads a
// gain or shutter profile into the input panel's exposure table. Every
// argument is optional from the end.
class CMacroCategoryCmdExposure_LoadInfo : public CVkrMacroCommand
{
public:
    explicit CMacroCategoryCmdExposure_LoadInfo(CDialogInput& panel);
    bool vfRun(CMacroPropertyIF* call) override;

protected:
    // Nonzero on failure, with the reason in `errorText`.
    virtual int LoadSpec(int target, int index, const char* algorithm, const char* file, CString& errorText);
    virtual int ParseAndLoad(CMacroPropertyIF* call);

private:
    std::uint32_t m_channelMask = 0;
};
