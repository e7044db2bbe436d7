#pragma once

#include "lynx/RegInfoManager.h"
#include "lynx/SensorControl.h"

#include "lynx/OniStatus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class AutoTestDevice;
class CUSBModule;

// Runs the bring-up scripts of one opened board: one command a line
// (firmware, slave addresses, register information, conf files, bit depth,
// register ini files, waits, named fields, marker bytes). A script stops at
// its first failing or unknown line; every run starts from no loaded conf
// and ends with every loaded gain and exposure at its minimum.
class AutoTestManager
{
public:
    AutoTestManager(AutoTestDevice& device, CUSBModule& usbModule);
    ~AutoTestManager();
    AutoTestManager(const AutoTestManager&) = delete;
    AutoTestManager& operator=(const AutoTestManager&) = delete;

    OniStatus AutoTestParser(const char* path);
    // Why the last script stopped, for its caller to pass on: the file
    // problem, or the failing line's number, text and failure; empty after a
    // script that ran to its end.
    const std::string& Failure() const { return m_failure; }

    RegInfoManager& GetRegInfoManager() { return m_regInfoManager; }
    SensorControl& GetSensorControl() { return m_sensorControl; }

private:
    using Arguments = std::vector<std::string>;

    OniStatus RunLine(const std::string& line);

    OniStatus CmdLoadFW(const Arguments& arguments);
    OniStatus CmdSetSlave(const Arguments& arguments);
    OniStatus CmdLoadReginfo(const Arguments& arguments);
    OniStatus CmdLoadConf(const Arguments& arguments);
    OniStatus CmdMipiByte(const Arguments& arguments);
    OniStatus CmdImportRegini(const Arguments& arguments);
    OniStatus CmdWait(const Arguments& arguments);
    OniStatus CmdWriteFieldN(const Arguments& arguments);
    OniStatus CmdMipiSofEof(const Arguments& arguments);

    // Argument checks; each failure logs its message under the command's word.
    bool HasCount(const char* command, const Arguments& arguments, std::size_t count) const;
    bool IsGiven(const char* command, const Arguments& arguments, std::size_t index) const;
    std::optional<std::uint32_t> Number(const char* command, const Arguments& arguments, std::size_t index) const;
    // A file argument made absolute against the script's folder and checked
    // to exist; nothing, with its message, the reason and `status` set,
    // otherwise.
    std::optional<std::string> ExistingFile(const char* command, const std::string& argument, OniStatus& status);
    // The same for a command of `count` arguments whose first names a file.
    std::optional<std::string> FileArgument(const char* command, const Arguments& arguments, std::size_t count,
                                            OniStatus& status);
    std::optional<std::string> FullPath(const std::string& argument) const;

    AutoTestDevice& m_device;
    CUSBModule& m_usbModule;
    RegInfoManager m_regInfoManager;
    SensorControl m_sensorControl;
    std::string m_scriptPath;
    std::string m_failure;
    // Why the running command failed, when it knows more than its failure
    // text: given beside that text in Failure().
    std::string m_reason;
};
