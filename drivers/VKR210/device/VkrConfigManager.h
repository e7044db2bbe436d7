#pragma once

#include <cstdint>

#include "icf/ZvAnaIcfInfo.h"

// The index of a board's icf files: the analyzer that reads the headers of
// the files under the board's icf folder once, at device open, and answers
// names, paths and records from then on.
class VkrConfigManager
{
public:
    explicit VkrConfigManager(const char* logMask) : logMask_(logMask) {}
    ~VkrConfigManager();
    VkrConfigManager(const VkrConfigManager&) = delete;
    VkrConfigManager& operator=(const VkrConfigManager&) = delete;

    // Indexes the icf files of the board's folder.
    bool Initialize(const char* boardName);
    // The full path of an icf name into `path` (256 characters).
    bool GetIcfPath(const char* name, char* path);
    // The record of a name or path; it stays the analyzer's.
    bool GetIcfInfo(const char* path, ZvDeviceInfo_t** info);
    // Every record, one after the other.
    bool GetAllIcfInfo(ZvDeviceInfo_t** list, std::uint32_t* count);

private:
    const char* logMask_;
    ZvAnaIcfInfo* handle_ = nullptr;
};
