/*
 * Runs a test script line by line against one board. Each line is stripped of comments and blanks,
 * split at its commas and matched to a handler by its first field; the first failure ends the run.
 * Handlers share the register list and the sensor control held by the manager, and leave a reason
 * that is built into the failure text together with the line number.
 */
#include "lynx/AutoTestManager.h"

#include "LogSources.h"
#include "lynx/TextLines.h"

#include "tq/win32/path_text.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Ties a command word to its handler and to the text reported when that handler fails.
struct Command
{
    const char* word;
    const char* failure;
    OniStatus (AutoTestManager::*run)(const std::vector<std::string>&);
};

}  // namespace

AutoTestManager::AutoTestManager(AutoTestDevice& device, CUSBModule& usbModule)
    : m_device(device), m_usbModule(usbModule), m_regInfoManager(&usbModule), m_sensorControl(&usbModule)
{
}

AutoTestManager::~AutoTestManager()
{
    m_regInfoManager.InitRegInfo();
    m_sensorControl.Clear();
}

// Can be called again for another script: the failure text and the sensor control start afresh,
// but the register list is not cleared here.
OniStatus AutoTestManager::AutoTestParser(const char* path)
{
    m_failure.clear();
    if (path == nullptr) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "AutoTestParser() argument is NULL");
        m_failure = "no script path";
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::filesystem::path script(tq::win32::native_path(path));
    std::error_code error;
    if (!std::filesystem::exists(script, error)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "File does not exist : %s", path);
        m_failure = std::string("File does not exist : ") + path;
        return ONI_STATUS_ERROR;
    }
    // Stored as an absolute path because FullPath resolves relative file arguments against its
    // folder.
    m_scriptPath = std::filesystem::absolute(script, error).lexically_normal().string();
    lynx::TextLineReader file(m_scriptPath);
    if (!file.IsOpen()) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "AutoTest script file open failed : %s", path);
        m_failure = std::string("AutoTest script file open failed : ") + path;
        return ONI_STATUS_ERROR;
    }
    m_sensorControl.Clear();
    OniStatus status = ONI_STATUS_OK;
    std::string raw;
    // The number also counts blank and comment lines, so it matches what an editor shows.
    for (std::size_t number = 1; status == ONI_STATUS_OK && file.Next(raw); ++number) {
        const std::string line = lynx::PrepareLine(raw);
        if (!line.empty()) {
            status = RunLine(line);
        }
        if (status != ONI_STATUS_OK) {
            m_failure = "line " + std::to_string(number) + " (" + raw + "): " + m_failure;
        }
    }
    // Reached after a failed line too, so it acts on whatever confs were loaded up to that point.
    m_sensorControl.ApplyMinimum();
    return status;
}

// Expects a prepared line that is not empty. Runs at most one command and leaves m_failure set
// whenever the status is not OK.
OniStatus AutoTestManager::RunLine(const std::string& line)
{
    static constexpr Command kCommands[] = {
        {"LoadLynxFW_FilePath", "AutoTestCmdLoadFW() failed", &AutoTestManager::CmdLoadFW},
        {"SetSlaveAddress", "AutoTestCmdSetSlave() failed", &AutoTestManager::CmdSetSlave},
        {"LoadReginfo_FilePath", "AutoTestCmdLoadReginfo() failed", &AutoTestManager::CmdLoadReginfo},
        {"LoadConf_FilePath", "AutoTestCmdLoadConf() failed", &AutoTestManager::CmdLoadConf},
        {"LynxMipiByte", "AutoTestCmdMipiByte() failed", &AutoTestManager::CmdMipiByte},
        {"ImportRegIni_FilePath", "AutoTestCmdImportRegini() failed", &AutoTestManager::CmdImportRegini},
        {"Wait", "AutoTestCmdWait() failed", &AutoTestManager::CmdWait},
        {"WriteFieldN", "AutoTestCmdWriteFieldN() failed", &AutoTestManager::CmdWriteFieldN},
        {"LynxMipiSofEof", "AutoTestCmdMipiSofEof() failed", &AutoTestManager::CmdMipiSofEof},
    };
    const Arguments arguments = lynx::SplitFields(line);
    // Only the command word decides, so an argument such as a register
    // named "Wait_TIME" cannot pick another command.
    for (const Command& command : kCommands) {
        // The word may stand anywhere in the first field, so "XWait" also runs Wait. The first
        // match in table order wins, so a new word must not contain an earlier one.
        if (arguments[0].find(command.word) == std::string::npos) {
            continue;
        }
        // Cleared before the handler runs, so a reason left by an earlier command cannot end up in
        // this one's failure text.
        m_reason.clear();
        const OniStatus status = (this->*command.run)(arguments);
        if (status != ONI_STATUS_OK) {
            LogMessage(kAutoTestLog, XN_LOG_ERROR, "%s", command.failure);
            m_failure = m_reason.empty() ? command.failure : std::string(command.failure) + ": " + m_reason;
        }
        return status;
    }
    LogMessage(kAutoTestLog, XN_LOG_ERROR, "Commands not supported : %s", line.c_str());
    m_failure = "Commands not supported";
    return ONI_STATUS_ERROR;
}
