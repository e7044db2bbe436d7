// First: the platform's Windows types must come before OpenNI2's TRUE and FALSE.
#include "kite1usb/BoardModule.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "ComCommands.h"
#include "MacroCategories.h"
#include "SystemCommands.h"
#include "kestrel/KestrelIF.h"
#include "kite1usb/AccessLog.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/DviRegDataTable.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "oniutil/log.h"
#include "sextant/CMacroFileIF.h"
#include "tq/win32/path_text.h"

namespace {

// OpenNI2's status numbers of the failed folder query and of a path that
// does not fit its buffer.
constexpr int kStatusError = 0x10001;
constexpr int kStatusBufferTooSmall = 0x10007;
constexpr std::uint32_t kMacroDefaultBitWidth = 10;

// Held from a plug-in's creation or registration to the end of its run, so
// that every exposure.load_info of a run reaches the table registered for
// that run, even with boards open on several threads.
std::recursive_mutex& MacroRunLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The board kept open for a macro run: its records then cost one transfer
// each, not an open, a transfer and a close. Without the hold (no board, or
// it would not open) each transfer opens the board itself, as before.
class OpenForRun
{
public:
    explicit OpenForRun(CBoardModule* board) : m_board(board != nullptr && board->AddOpenRef() ? board : nullptr) {}
    ~OpenForRun()
    {
        if (m_board != nullptr) m_board->ReleaseOpenRef();
    }
    OpenForRun(const OpenForRun&) = delete;
    OpenForRun& operator=(const OpenForRun&) = delete;

private:
    CBoardModule* m_board;
};

}  // namespace

bool KiteBoardAccess::ResolveMacroPath(const std::string& path, std::string& resolved)
{
    if (tq::win32::is_absolute_path(path)) {
        if (path.size() >= kMaxPath) {
            xnLogError(kBoardAccessMask, "Macro file path is too long: %s", path.c_str());
            return false;
        }
        resolved = path;
        return true;
    }
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error || folder.size() >= kMaxPath) {
        xnLogError(kBoardAccessMask, "Couldn't get current directory path: xnRet=%d",
                   error ? kStatusError : kStatusBufferTooSmall);
        return false;
    }
    std::string joined = tq::win32::join_path(folder, path);
    if (joined.size() >= kMaxPath) {
        xnLogError(kBoardAccessMask, "Failed to append macro file path: xnRet=%d", kStatusBufferTooSmall);
        return false;
    }
    resolved = std::move(joined);
    return true;
}

bool KiteBoardAccess::RunMacro(const std::string& path, bool initialising)
{
    if (path.empty() || !m_dialog) return false;
    m_errors.clear();
    std::string resolved;
    if (!ResolveMacroPath(path, resolved)) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(tq::win32::native_path(resolved), error)) {
        xnLogError(kBoardAccessMask, "Couldn't find macro file: %s", resolved.c_str());
        return false;
    }
    if (initialising) {
        m_bitWidth = kMacroDefaultBitWidth;
        m_dialog->SetMonitorMode(0);
    }
    CMacroFileIF* file = CreateMacroFile("kite", initialising);
    if (file == nullptr) {
        xnLogError(kBoardAccessMask, "Failed to create macro interface");
        return false;
    }
    const bool done = RunMacroFile(file, resolved, initialising);
    if (!done) {
        xnLogError(kBoardAccessMask, "Failed to load macro file :");
        for (std::uint32_t i = 0; i < file->vfGetErrorCount(); ++i) {
            const char* message = file->vfGetErrorMessage(i);
            xnLogError(kBoardAccessMask, "%s", message);
            m_errors.emplace_back(message);
        }
    }
    DeleteMacroFile(file);
    return done;
}

bool KiteBoardAccess::RunMacroFile(CMacroFileIF* file, const std::string& resolved, bool initialising)
{
    // A plug-in's creation makes it the live one too, so it waits for a run
    // in progress on another board.
    const std::lock_guard hold(MacroRunLock());
    if (m_kestrel == nullptr) m_kestrel = CreateKestrelFile();
    if (m_kestrel == nullptr) {
        xnLogError(kBoardAccessMask, "Failed to Create Kestrel interface");
        return false;
    }
    if (!m_kestrel->RegisterMacroCategory(file)) {
        xnLogError(kBoardAccessMask, "Failed to RegisterMacroCategory");
        return false;
    }
    if (!RegisterMacroCategories(file, m_mainBoard.get(), m_extBoard.get(), m_dataTable.get(), m_infoTable.get(),
                                 m_dviTable.get(), m_dialog.get(), m_kestrel, initialising)) {
        xnLogError(kBoardAccessMask, "Failed to register macro category");
        return false;
    }
    if (!file->vfLoad(resolved.c_str())) {
        xnLogError(kBoardAccessMask, "Failed to read file");
        return false;
    }
    xnLogInfo(kBoardAccessMask, "run macro start");
    const OpenForRun open(m_mainBoard.get());
    if (!file->vfRun()) {
        xnLogError(kBoardAccessMask, "Failed to run macro");
        return false;
    }
    xnLogInfo(kBoardAccessMask, "run macro end");
    if (initialising) {
        const auto* loadMacro =
            dynamic_cast<CMacroCategoryCmdSystem_LoadMacro*>(file->vfGetMacroCategoryObject("system", "load_macro"));
        if (loadMacro != nullptr) m_teardownMacroPath = loadMacro->GetMacroPath();
        // The width the stream's frame-size query uses (10 unless the icf set it).
        const auto* bitWidth =
            dynamic_cast<CMacroCategoryCmdCom_BitWidth*>(file->vfGetMacroCategoryObject("com", "bit_width"));
        if (bitWidth != nullptr) m_bitWidth = bitWidth->GetBitWidth();
    }
    return true;
}
