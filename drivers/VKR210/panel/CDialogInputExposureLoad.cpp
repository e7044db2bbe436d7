/*
 * Loads an exposure profile from a file and installs it in the place given by target, index and
 * channel. LoadExposureInfo settles the address mode for the board, then calls LoadExposureSpec
 * once on Garnet, or once for each masked channel otherwise. LoadExposureSpec checks its
 * arguments, builds the profile and installs it last, so a rejected file never reaches the
 * installed ones.
 */
#include <cerrno>
#include <exception>
#include <new>
#include <string>

#include "board/CDLLCALL.h"
#include "exposure/exposure_factory.h"
#include "exposure/profile_file.h"
#include "exposure/table_profile.h"
#include "panel/CDialogInput.h"

bool CDialogInput::LoadExposureInfo(int target, int index, std::uint32_t channelMask, const char* algorithm,
                                    const char* file, CString& errorText)
{
    Lock hold(m_deviceLock);
    if (m_board.IsGarnet()) {
        // One sensor: the mask argument names the channel itself.
        m_addressMode = kAddressModeNone;
        return LoadExposureSpec(target, index, channelMask, algorithm, file, errorText);
    }
    // Cobalt's channel-addressed mode is numbered by the board's channel
    // count: 4 on the VKR210, 6 on the VKR610.
    m_addressMode = m_config.channelCount;
    bool loaded = true;
    // With four channels, mask 0x5 loads channels 0 and 2; bits past the channel count are
    // ignored. A failed channel makes the answer false but does not stop the ones after it.
    for (std::uint32_t channel = 0; channel < m_config.channelCount; ++channel) {
        if ((channelMask & (1u << channel)) != 0 && !LoadExposureSpec(target, index, channel, algorithm, file, errorText)) {
            loaded = false;
        }
    }
    return loaded;
}

bool CDialogInput::LoadExposureSpec(int target, int index, std::uint32_t channel, const char* algorithm,
                                    const char* file, CString& errorText)
{
    // LoadExposureInfo already holds this lock when it calls here, so the lock has to let the same
    // thread enter again.
    Lock hold(m_deviceLock);
    if (target < 0 || target >= kTargetCount) {
        errorText = "Bad arguments target.";
        return false;
    }
    // Callers count places from 1, and the install below takes index - 1: index 1 becomes 0.
    if (index < 1 || index > kIndexCount) {
        errorText = "Bad arguments index.";
        return false;
    }
    if (!m_config.IsValidChannel(channel)) {
        errorText = "Bad arguments selCH.";
        return false;
    }
    const char* path = file != nullptr ? file : "";
    if (!exposure::IsReadableProfile(path)) {
        errorText.Format("The file is not a valid file. (%s)", path);
        return false;
    }
    std::unique_ptr<ExposureSpec> profile;
    try {
        profile = CreateExposureSpec(SelectExposureType(algorithm != nullptr ? algorithm : ""), path);
    } catch (const std::exception&) {
        errorText.Format("Fatal internal error occurred. (%d)", errno);
        return false;
    }
    if (!profile) {
        errorText = "Unknown algorithm.";
        return false;
    }
    // A table that is there but was not read would leave the place empty
    // behind an answer of success.
    if (const std::string lost = exposure::LostTableMessage(*profile); !lost.empty()) {
        errorText = CString(lost);
        return false;
    }
    try {
        InstallExposureProfile(target, index - 1, channel, std::move(profile));
    } catch (const std::bad_alloc&) {
        errorText = "Memory allocate error.";
        return false;
    }
    errorText = "OK.";
    return true;
}
