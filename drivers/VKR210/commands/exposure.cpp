/*
 * Turns a macro call into one load of exposure data by the input panel. The run clears the channel
 * mask, ParseAndLoad reads the arguments in order and stores the mask, and LoadSpec passes
 * everything on. LoadSpec takes the mask from the member, not as a parameter, so it must be stored
 * before that call. Both inner steps return 0 for success, which the run turns into true.
 */
#include "commands/exposure.h"

#include <string>

#include "panel/CDialogInput.h"

namespace {

constexpr std::uint32_t kMaxArguments = 5;

}  // namespace

CMacroCategoryCmdExposure_LoadInfo::CMacroCategoryCmdExposure_LoadInfo(CDialogInput& panel)
    : CVkrMacroCommand("exposure", "load_info", true, true, kPresetPanelNamespace, panel)
{
}

bool CMacroCategoryCmdExposure_LoadInfo::vfRun(CMacroPropertyIF* call)
{
    m_channelMask = 0;
    return ParseAndLoad(call) == 0;
}

int CMacroCategoryCmdExposure_LoadInfo::LoadSpec(int target, int index, const char* algorithm, const char* file,
                                                 CString& errorText)
{
    return Panel().LoadExposureInfo(target, index, m_channelMask, algorithm, file, errorText) ? 0 : 1;
}

int CMacroCategoryCmdExposure_LoadInfo::ParseAndLoad(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(0, kMaxArguments);
    if (count == kBadArgCount) return 1;
    // Target and index are read without a range: the loader refuses them
    // with its own message.
    int target = 0;
    // Starting values for arguments left out: target 0, index 1, mask 0.
    int index = 1;
    int mask = 0;
    if (!ReadOptionalInt(call, count, 0, 0, 0, target) || !ReadOptionalInt(call, count, 1, 0, 0, index)) return 1;
    std::string algorithm;
    std::string file;
    if (count > 2) {
        const char* text = call->vfGetArgString(2);
        if (text == nullptr) return 1;
        algorithm = text;
    }
    if (count > 3) {
        const char* text = call->vfGetArgString(3);
        if (text == nullptr) return 1;
        // An empty name is not resolved as a path, so the panel gets the same empty string as when
        // the argument is missing.
        if (*text != '\0') file = call->vfResolveMacroPath(text);
    }
    if (!ReadOptionalInt(call, count, 4, 0, kMaxChannelMask, mask)) return 1;
    m_channelMask = static_cast<std::uint32_t>(mask);
    CString errorText;
    if (LoadSpec(target, index, algorithm.c_str(), file.c_str(), errorText) != 0) {
        call->vfAddError(errorText.GetString());
        return 1;
    }
    return 0;
}
