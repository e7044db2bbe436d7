/*
 * Writes a value to a sensor register field chosen by name from the loaded list. The entry
 * supplies the address, bit range and mask, and WriteBitField does the access through the sensor's
 * byte registers. A null name, an empty list or an unknown name is a bad parameter; a failed
 * access is a plain error.
 */
#include "lynx/RegInfoManager.h"

#include "LogSources.h"
#include "lynx/ModuleRegisters.h"

#include <algorithm>

OniStatus RegInfoManager::WriteReg(const char* name, std::uint32_t value)
{
    if (name == nullptr) {
        LogMessage(kRegInfoLog, XN_LOG_ERROR, "regName is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (m_regInfos.empty()) {
        LogMessage(kRegInfoLog, XN_LOG_ERROR, "RegInfo not set");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The match is exact and case-sensitive. If a name occurs twice, the entry loaded first is
    // used.
    const auto entry =
        std::find_if(m_regInfos.begin(), m_regInfos.end(), [name](const RegInfo& info) { return info.name == name; });
    if (entry == m_regInfos.end()) {
        LogMessage(kRegInfoLog, XN_LOG_ERROR, "Register [%s] not found", name);
        return ONI_STATUS_BAD_PARAMETER;
    }
    const lynx::BitFieldWrite written = lynx::WriteBitField(lynx::SensorRegisters(*m_usbModule), entry->address,
                                                            entry->startBit, entry->endBit, entry->mask, value);
    switch (written.outcome) {
        case lynx::BitFieldWrite::Outcome::ReadFailed:
            // The address logged is the one reported by the write result, not the entry's own.
            LogMessage(kRegInfoLog, XN_LOG_ERROR, "Register Read Error. Address = 0x%04X", written.address);
            return ONI_STATUS_ERROR;
        case lynx::BitFieldWrite::Outcome::WriteFailed:
            LogMessage(kRegInfoLog, XN_LOG_ERROR, "Register Write Error. Address = 0x%04X  Value = 0x%02X",
                       written.address, written.value);
            return ONI_STATUS_ERROR;
        case lynx::BitFieldWrite::Outcome::Written:
            break;
    }
    return ONI_STATUS_OK;
}
