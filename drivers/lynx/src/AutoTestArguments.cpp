/*
 * Checks and converts the comma-separated arguments of a script command before its handler uses
 * them. Field 0 is the command word, so arguments start at index 1. The count has to be checked
 * first, since the later checks index the list directly. File arguments go on to be resolved
 * against the folder of the running script and tested for existence. Failures are logged here with
 * the command's name, and a status or an empty optional tells the handler to stop.
 */
#include "lynx/AutoTestInfoImpl.h"
#include "lynx/AutoTestManager.h"

#include "LogSources.h"
#include "lynx/NumberString.h"

#include "tq/win32/path_text.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// `count` includes the command word: a command with one argument passes 2.
bool AutoTestManager::HasCount(const char* command, const Arguments& arguments, std::size_t count) const
{
    if (arguments.size() != count) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Argument num is invalid", command);
        return false;
    }
    return true;
}

// Does no bounds check on `index`, so call it after HasCount has accepted the list.
bool AutoTestManager::IsGiven(const char* command, const Arguments& arguments, std::size_t index) const
{
    if (arguments[index].empty()) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Argument%zu is empty", command, index);
        return false;
    }
    return true;
}

// An empty field and a field that is no number both come back as nothing, each with its own log
// message, so callers need not log again.
std::optional<std::uint32_t> AutoTestManager::Number(const char* command, const Arguments& arguments,
                                                     std::size_t index) const
{
    if (!IsGiven(command, arguments, index)) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> value = lynx::ReadNumberString(arguments[index]);
    if (!value) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Argument%zu is not number string", command, index);
    }
    return value;
}

// Relies on m_scriptPath, which AutoTestParser sets before it runs the first line. With the script
// /s/icfs/run.txt, the argument ../fw/a.img becomes /s/fw/a.img.
std::optional<std::string> AutoTestManager::FullPath(const std::string& argument) const
{
    if (m_scriptPath.empty()) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "m_pAutoTestPath is not set");
        return std::nullopt;
    }
    const fs::path folder = fs::path(m_scriptPath).parent_path();
    if (folder.empty() || folder.string().size() > AutoTestInfoImpl::kMaxPath) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "Failed to get AutoTest directory path");
        return std::nullopt;
    }
    // Scripts may write either separator; an absolute argument stands alone.
    const fs::path named(tq::win32::native_path(argument));
    const fs::path full = tq::win32::is_absolute_path(argument) ? named : folder / named;
    const std::string text = full.lexically_normal().string();
    // Checked again after joining, because a folder within the limit can still exceed it once the
    // argument is added.
    if (text.size() > AutoTestInfoImpl::kMaxPath) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "Failed to get AutoTest file full path");
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> AutoTestManager::ExistingFile(const char* command, const std::string& argument,
                                                         OniStatus& status)
{
    // Set to the error first, so both failure exits below report it without setting it again.
    status = ONI_STATUS_ERROR;
    const std::optional<std::string> path = FullPath(argument);
    if (!path) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Change argument to full path failed", command);
        return std::nullopt;
    }
    std::error_code error;
    if (!fs::exists(*path, error)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] File does not exist : %s", command, path->c_str());
        // RunLine appends this reason to the command's failure text.
        m_reason = *path + " does not exist";
        return std::nullopt;
    }
    status = ONI_STATUS_OK;
    return path;
}

// A wrong count or an empty path gives a bad parameter; a path that cannot be resolved or found
// gives an error. The path is expected at index 1.
std::optional<std::string> AutoTestManager::FileArgument(const char* command, const Arguments& arguments,
                                                         std::size_t count, OniStatus& status)
{
    if (!HasCount(command, arguments, count) || !IsGiven(command, arguments, 1)) {
        status = ONI_STATUS_BAD_PARAMETER;
        return std::nullopt;
    }
    return ExistingFile(command, arguments[1], status);
}
