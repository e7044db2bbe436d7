#pragma once

#include "lynx/RegInfo.h"

#include "lynx/OniStatus.h"

#include <cstdint>
#include <string>
#include <vector>

class CUSBModule;

// The named sensor register fields of the last register information file a
// script loaded, and writing values into them through the sensor bus.
class RegInfoManager
{
public:
    explicit RegInfoManager(CUSBModule* usbModule);
    ~RegInfoManager();
    RegInfoManager(const RegInfoManager&) = delete;
    RegInfoManager& operator=(const RegInfoManager&) = delete;

    // Replaces the list with the file's registers; an error only when the
    // file cannot be read. Malformed lines are skipped or completed, with a warning.
    OniStatus LoadRegInfo(const std::string& path);

    // Writes `value` into the named field: an error on a bus failure, a bad
    // parameter for a missing name, an empty list or an unknown register.
    OniStatus WriteReg(const char* name, std::uint32_t value);

    void InitRegInfo();

    const std::vector<RegInfo>& Entries() const { return m_regInfos; }

private:
    CUSBModule* m_usbModule;
    std::vector<RegInfo> m_regInfos;
    std::string m_path;
};
