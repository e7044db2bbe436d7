/*
 * Finds the script files of a board by searching a folder located relative to the driver library.
 * The folder is walked depth first, with subfolders before the files beside them and names in a
 * fixed order, so the resulting list does not depend on the order the file system returns.
 * Problems in the start folder reach the caller as a status, while those further down are only
 * logged.
 */
#include "lynx/AutoTestInfoImpl.h"

#include "LogSources.h"
#include "lynx/ConfAlgorithm.h"

#include "tq/win32/module_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The lower-case name is kept beside the real one so that sorting and the extension test need not
// convert it again; paths are built from the real name.
struct Entry
{
    std::string name;
    std::string lowerName;
    bool isFolder;
};

// The listing order the scripts were written for: names compared without
// regard to ASCII case, exact bytes breaking ties.
bool ListedBefore(const Entry& a, const Entry& b)
{
    // "a.txt" comes before "B.txt" although the byte B is smaller than a. "A.txt" and "a.txt" tie
    // in lower case, so the exact bytes put "A.txt" first.
    return a.lowerName != b.lowerName ? a.lowerName < b.lowerName : a.name < b.name;
}

bool IsScriptName(const std::string& lowerName)
{
    // Expects a name already in lower case. The size test also keeps compare from starting before
    // the beginning of a short name.
    return lowerName.size() > 4 && lowerName.compare(lowerName.size() - 4, 4, ".txt") == 0;
}

// Visible entries of `folder` in listing order; the error of the listing.
std::error_code ReadFolder(const fs::path& folder, std::vector<Entry>& entries)
{
    std::error_code error;
    // The error overloads keep the iterator from throwing on a file system failure; an error ends
    // the loop, and the entries read so far stay in the list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') {
            continue;
        }
        // Kept apart from `error`, so one entry whose type cannot be read does not end the
        // listing; it counts as a file.
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        std::string lowerName = lynx::AsciiLower(name);
        entries.push_back({std::move(name), std::move(lowerName), isFolder});
    }
    std::sort(entries.begin(), entries.end(), ListedBefore);
    return error;
}

// Appends to `paths` and returns the error of this folder alone. When the listing fails, its
// partial entries are dropped.
std::error_code SearchFolder(const fs::path& folder, std::vector<std::string>& paths)
{
    std::vector<Entry> entries;
    const std::error_code error = ReadFolder(folder, entries);
    if (error) {
        LogMessage(kAutoTestInfoLog, XN_LOG_WARNING, "xnOSGetFileList error : rc=0x%x",
                   static_cast<unsigned>(error.value()));
        return error;
    }
    // Two passes over the same sorted entries: the first descends into folders, the second adds
    // the scripts of this folder.
    for (bool folders : {true, false}) {
        for (const Entry& entry : entries) {
            if (entry.isFolder != folders || (!folders && !IsScriptName(entry.lowerName))) {
                continue;
            }
            const std::string path = (folder / entry.name).string();
            if (path.size() > AutoTestInfoImpl::kMaxPath) {
                LogMessage(kAutoTestInfoLog, XN_LOG_WARNING, "Path is too long(%s)", path.c_str());
            } else if (folders) {
                // The result is not passed on: an unreadable subfolder is logged by its own call
                // and the search continues with the next entry.
                SearchFolder(path, paths);
            } else {
                paths.push_back(path);
            }
        }
    }
    return {};
}

}  // namespace

std::string AutoTestInfoImpl::ScriptFolder(const std::string& boardName)
{
    // The address of this very function identifies the loaded module that contains the code,
    // whatever program loaded it.
    const std::string library = tq::win32::module_folder_of(reinterpret_cast<const void*>(&ScriptFolder));
    if (library.empty()) {
        return {};
    }
    std::error_code error;
    // Two levels up, then down into icfs: /a/b/c with board X gives /a/icfs/X. Normalizing works
    // on the text alone, so the folder need not exist yet.
    fs::path folder = (fs::absolute(library, error) / ".." / ".." / "icfs" / boardName).lexically_normal();
    if (error) {
        return {};
    }
    // Appending an empty name adds the trailing separator.
    folder /= "";
    return folder.string();
}

// Adds to `paths` without clearing it. Returns 0 or the system's error value for the start folder.
std::uint32_t AutoTestInfoImpl::ListScripts(const std::string& folder, std::vector<std::string>& paths)
{
    const std::error_code error = SearchFolder(folder, paths);
    if (error) {
        LogMessage(kAutoTestInfoLog, XN_LOG_WARNING, "Search start baseDir : '%s'", folder.c_str());
        return static_cast<std::uint32_t>(error.value());
    }
    return 0;
}

std::uint32_t AutoTestInfoImpl::GetAutoTestList(std::vector<std::string>& paths, const std::string& boardName) const
{
    const std::string folder = ScriptFolder(boardName);
    if (folder.empty()) {
        LogMessage(kAutoTestInfoLog, XN_LOG_ERROR, "Failed to get library path");
        return kNoLibraryPath;
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        LogMessage(kAutoTestInfoLog, XN_LOG_WARNING, "No exist directory path");
        return kNoFolder;
    }
    const std::uint32_t status = ListScripts(folder, paths);
    // An empty result is logged but is still a success; callers have to look at the list itself.
    if (status == 0 && paths.empty()) {
        LogMessage(kAutoTestInfoLog, XN_LOG_WARNING, "No found AutoTest file.");
    }
    return status;
}
