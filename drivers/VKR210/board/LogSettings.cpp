/*
 * Turns the switches of a settings file into two outputs: the process-wide register-log flag, and
 * a devpipe mask that is returned and also passed to the library when its setter was found.
 */
#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "tq/win32/profile.h"

namespace {

// A switch of the settings file: its value when present, else `absent`.
bool Switch(const tq::win32::ProfileFile& settings, const char* section, const char* key, bool absent)
{
    if (!settings.value(section, key)) return absent;
    return settings.integer(section, key, 0) != 0;
}

}  // namespace

std::uint32_t CDLLCALL::LoadLogSettings(const std::string& driverFolder, const VkrBoardConfig& config)
{
    const tq::win32::ProfileFile settings(driverFolder + config.settingsFile);
    // With the key absent the flag keeps its current state, so Switch's `true` fallback is not
    // used here.
    if (settings.value("TARN", "RegisterLog")) I2cLogFile::SetEnabled(Switch(settings, "TARN", "RegisterLog", true));
    std::uint32_t mask = 0;
    if (Switch(settings, "devpipe", "ErrorLog", true)) mask |= DEVPIPE_LOG_ERROR;
    if (Switch(settings, "devpipe", "InfoLog", true)) mask |= DEVPIPE_LOG_INFO;
    if (Switch(settings, "devpipe", "DebugLog", false)) mask |= DEVPIPE_LOG_DEBUG;
    const DllApi* api = DllApi::Get();
    if (api != nullptr && api->devpipe_set_log_mask != nullptr) api->devpipe_set_log_mask(mask);
    return mask;
}
