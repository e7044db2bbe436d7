#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "binding/DllApi.h"
#include "oniutil/log.h"

namespace {

using VersionFields = std::array<std::uint64_t, 4>;

// At most four decimal fields split at '.'; a missing field counts as 0, a
// field's digits end at its first other character, and a field too large
// for 32 bits counts as the largest 32-bit value.
VersionFields ParseVersion(const char* text)
{
    VersionFields fields{};
    std::string_view rest = text == nullptr ? "" : text;
    for (auto& field : fields) {
        const std::string_view part = rest.substr(0, rest.find('.'));
        for (const char c : part) {
            if (c < '0' || c > '9') break;
            field = std::min<std::uint64_t>(field * 10 + static_cast<unsigned>(c - '0'),
                                            std::numeric_limits<std::uint32_t>::max());
        }
        if (part.size() == rest.size()) break;
        rest.remove_prefix(part.size() + 1);
    }
    return fields;
}

}  // namespace

bool DllApi::IsVersionAtLeast(const char* version, const char* required)
{
    // The first differing field decides; four equal fields accept.
    return ParseVersion(version) >= ParseVersion(required);
}

bool DllApi::CheckVersions(const char* apiVersion, const char* sysVersion, const VkrBoardConfig& config)
{
    const char* mask = config.logMasks.dllApi;
    const char* required = config.requiredVersion;
    const bool apiRecent = IsVersionAtLeast(apiVersion, required);
    if (!apiRecent) {
        xnLogError(mask, "devpipe version is too old: API version[%s]", apiVersion == nullptr ? "" : apiVersion);
        xnLogError(mask, "=> Required version [API:%s] or later", required);
    }
    const bool sysRecent = IsVersionAtLeast(sysVersion, required);
    if (!sysRecent) {
        xnLogError(mask, "devpipe version is too old: SYS version[%s]", sysVersion == nullptr ? "" : sysVersion);
        xnLogError(mask, "=> Required version [SYS:%s] or later", required);
    }
    return apiRecent && sysRecent;
}
