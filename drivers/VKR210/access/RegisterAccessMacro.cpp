/*
 * Runs a macro file from start to finish: it resolves the path, creates a macro object, registers
 * the driver's commands on it, loads the file, lets the caller veto, and then runs it. Failures
 * are logged and come back as false. The device mutex is held throughout, and being recursive it
 * lets commands in the macro call back into this class.
 */
#include <filesystem>
#include <system_error>
#include <vector>

#include "access/RegisterAccess.h"
#include "commands/registration.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroFileIF.h"
#include "tq/win32/path_text.h"

namespace {

// Paths keep the 260-character limit of the system the macro files come from.
constexpr std::size_t kMacroPathMax = 260;
constexpr const char* kPathTooLong = "The filename or extension is too long.";

}  // namespace

// Returns the reason for refusal as text, and an empty string means success. `resolved` is
// meaningful only in that case.
std::string RegisterAccess::ResolveMacroPath(const std::string& path, bool relativeToModule, std::string& resolved)
{
    if (tq::win32::is_absolute_path(path)) {
        resolved = path;
    } else {
        std::string base;
        if (relativeToModule) {
            if (m_driverFolder.empty()) return "Couldn't get the OpenNI shared library module's directory";
            base = m_driverFolder;
        } else {
            std::error_code error;
            base = std::filesystem::current_path(error).string();
            if (error || base.size() >= kMacroPathMax)
                return std::string("Couldn't append macro file path: ") + kPathTooLong;
        }
        resolved = tq::win32::join_path(base, path);
    }
    // The limit counts the terminating null, so the longest accepted path has 259 characters.
    // Absolute paths are held to it too.
    if (resolved.size() >= kMacroPathMax) return std::string("Couldn't append macro file path: ") + kPathTooLong;
    // The engine names the file in its messages as it was loaded, so the run
    // takes the path a user can paste.
    resolved = tq::win32::shown_path(resolved);
    return {};
}

bool RegisterAccess::RunMacro(const std::string& path, bool relativeToModule, bool icfLoad, const BeforeRun& beforeRun)
{
    Lock hold(m_deviceLock);
    const char* mask = m_config.logMasks.registerAccess;
    if (!m_initialized || !m_inputPanel) {
        xnLogError(mask, "Not yet been initialized");
        return false;
    }
    std::string resolved;
    const std::string refusal = ResolveMacroPath(path, relativeToModule, resolved);
    if (!refusal.empty()) {
        xnLogError(mask, "%s", refusal.c_str());
        return false;
    }
    std::error_code error;
    if (!std::filesystem::exists(tq::win32::native_path(resolved), error)) {
        xnLogError(mask, "Couldn't find macro file: %s", resolved.c_str());
        return false;
    }
    // This function owns the macro object, so each return from here on must pass it to
    // DeleteMacroFile.
    CMacroFileIF* file = CreateMacroFile(m_config.macroNamespace, true);
    if (file == nullptr) {
        xnLogError(mask, "Failed to create macro interface");
        return false;
    }
    // The commands are registered before the file is loaded. `icfLoad` goes along to the
    // registration.
    if (!RegisterVkrMacroCategories(file, m_inputPanel.get(), m_inputPanel->GetTranslatorPointer(), icfLoad)) {
        xnLogError(mask, "Failed to register macro category");
        DeleteMacroFile(file);
        return false;
    }
    std::vector<std::string> filesRead;
    // The list of files read is gathered only when there is a callback to receive it. Failing to
    // gather it counts as a failed load.
    bool done = file->vfLoad(resolved.c_str()) && (!beforeRun || GetMacroSourceFiles(file, filesRead));
    if (!done) {
        xnLogError(mask, "Failed to read file");
    } else if (beforeRun && !beforeRun(filesRead)) {
        // The caller has said why.
        DeleteMacroFile(file);
        return false;
    } else {
        xnLogInfo(mask, "run macro start: %s", resolved.c_str());
        // Reached only after a successful load and, if a callback was given, its consent.
        done = file->vfRun();
        if (done) {
            xnLogInfo(mask, "run macro end");
        } else {
            xnLogError(mask, "Failed to run macro");
        }
    }
    if (!done) {
        xnLogError(mask, "Failed to load macro file: %s", resolved.c_str());
        // The engine's messages are fetched from the macro object, so they have to be logged
        // before it is deleted.
        for (std::uint32_t i = 0; i < file->vfGetErrorCount(); ++i) xnLogError(mask, "%s", file->vfGetErrorMessage(i));
    }
    DeleteMacroFile(file);
    return done;
}
