#pragma once

#include <cstdint>

#include "icf/ZvAnaIcfInfo.h"

// The index of the icf files of one KITE board kind: the analyzer reads the
// headers of the files under the kind's icf folder at device open and then
// answers names, paths and records. Logs under "KiteConfigManager".
class KiteConfigManager
{
public:
    KiteConfigManager() = default;
    ~KiteConfigManager();
    KiteConfigManager(const KiteConfigManager&) = delete;
    KiteConfigManager& operator=(const KiteConfigManager&) = delete;

    // Indexes the icf folder named after the board kind.
    bool Initialize(const char* boardKindName);
    void Destroy();
    // The full path of an icf name into `path` (256 characters).
    bool GetIcfPath(const char* name, char* path);
    // The record of a name or path, owned by the analyzer; the status of
    // the lookup (0x1000A when the analyzer has none) is returned.
    IcfStatus FindIcfInfo(const char* path, ZvDeviceInfo_t** info);
    bool GetAllIcfInfo(ZvDeviceInfo_t** list, std::uint32_t* count);

private:
    ZvAnaIcfInfo* m_handle = nullptr;
};
