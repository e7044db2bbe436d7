/*
 * Builds the list of boards present by walking the device set of the KITE interface class and
 * keeping the instance ids that match the vendor/product pattern. Each pass queries one device,
 * reads its id through a two-call helper and tests a lower-cased copy. The list is emptied first,
 * so a failed start leaves no old entries.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "kite1usb/KiteUsbIds.h"
#include "kite1usb/USBModuleGlobal.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"

using namespace tq::win32;

namespace {

// Equals the pattern's length: 4 for "usb\", 8 for the vendor part, 1 for "&" and 8 for the
// product part.
constexpr std::size_t kShortestKiteInstanceId = 21;

// The instance id of one device of the set, sized by a first query.
bool ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA& info, std::string& id)
{
    DWORD required = 0;
    SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &required);
    if (required == 0) return false;
    std::vector<char> text(required);
    if (!SetupDiGetDeviceInstanceIdA(set, &info, text.data(), required, nullptr)) return false;
    id.assign(text.data(), strnlen(text.data(), text.size()));
    return true;
}

}  // namespace

bool CUSBModuleGlobal::EnumerateDevices()
{
    m_instanceIds.clear();
    HDEVINFO set = SetupDiGetClassDevsA(&kKiteInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE || set == nullptr) return false;
    bool ok = true;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (!SetupDiEnumDeviceInfo(set, index, &info)) {
            // Running out of devices is the normal end, so finding no board still succeeds with an
            // empty list.
            ok = GetLastError() == ERROR_NO_MORE_ITEMS;
            break;
        }
        std::string id;
        if (!ReadInstanceId(set, info, id)) continue;
        std::string lower = id;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.size() >= kShortestKiteInstanceId && lower.find(kKiteInstanceIdPattern) != std::string::npos) {
            m_instanceIds.push_back(id);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}
