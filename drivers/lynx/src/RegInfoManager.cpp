/*
 * Loads the register list from a text file, replacing the one held. Header lines are skipped and
 * lines the parser rejects are left out, so a load can succeed with few entries or none.
 */
#include "lynx/RegInfoManager.h"

#include "LogSources.h"
#include "lynx/TextLines.h"

RegInfoManager::RegInfoManager(CUSBModule* usbModule) : m_usbModule(usbModule) {}

RegInfoManager::~RegInfoManager()
{
    InitRegInfo();
}

void RegInfoManager::InitRegInfo()
{
    m_regInfos.clear();
}

OniStatus RegInfoManager::LoadRegInfo(const std::string& path)
{
    m_path = path;
    // Cleared before opening, so a failed open leaves an empty list rather than the previous
    // file's entries.
    InitRegInfo();
    lynx::TextLineReader file(path);
    if (!file.IsOpen()) {
        LogMessage(kRegInfoLog, XN_LOG_WARNING, "RegInfo file open failed : %s", path.c_str());
        return ONI_STATUS_ERROR;
    }
    std::string line;
    while (file.Next(line)) {
        if (lynx::IsRegInfoHeader(line)) {
            continue;
        }
        if (std::optional<RegInfo> entry = lynx::ParseRegInfoLine(lynx::SplitFields(line))) {
            m_regInfos.push_back(std::move(*entry));
        }
    }
    return ONI_STATUS_OK;
}
