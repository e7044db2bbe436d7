#include "IcfSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "IcfLog.h"
#include "IcfText.h"
#include "icf/IcfStatus.h"
#include "icf/ZvDeviceInfo.h"
#include "oniutil/log.h"

namespace {

struct Entry
{
    std::string name;
    bool folder;  // also through a link
    bool link;
    bool operator<(const Entry& other) const { return name < other.name; }
};

// The folder's entries with names in byte order, so that every machine lists
// the same order; false (logged) when the folder cannot be listed. The type
// comes with the listing, so only links cost a look-up.
bool ListFolder(const std::string& folder, std::vector<Entry>& entries)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        entries.push_back({it->path().filename().string(), it->is_directory(ignored), it->is_symlink(ignored)});
    }
    if (error) {
        const bool missing = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
        xnLogWarning(kIcfLogMask, "xnOSGetFileList error : rc=0x%x",
                     missing ? icf_status::kFileNotFound : icf_status::kFailed);
        return false;
    }
    std::sort(entries.begin(), entries.end());
    return true;
}

// A name the search may use; a name with a byte of 0x80 or above is logged.
bool UsableName(const std::string& name)
{
    if (IsSevenBitText(name)) return true;
    xnLogWarning(kIcfLogMask, "xnOSStrCRC32 error : rc=0x%x name='%s'", icf_status::kFailed, name.c_str());
    return false;
}

bool IsIcfName(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension == ".icf";
}

// A folder by device and inode, however it was reached.
using FolderId = std::pair<dev_t, ino_t>;

// Links to folders are followed, but a folder already searched is not
// entered again: a link to itself or to a folder above would loop.
bool FirstVisit(const std::string& folder, std::set<FolderId>& visited)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return true;  // the listing reports what is wrong
    return visited.insert({info.st_dev, info.st_ino}).second;
}

void SearchFolder(const std::string& folder, std::vector<std::string>& files, std::set<FolderId>& visited)
{
    // The folder's listing pattern, folder + "*", must fit the path limit.
    if (folder.size() + 1 >= kIcfTextSize) {
        xnLogWarning(kIcfLogMask, "Path is too long(%s)", folder.c_str());
        return;
    }
    if (!FirstVisit(folder, visited)) return;
    std::vector<Entry> entries;
    if (!ListFolder(folder, entries)) return;

    // Real folders before links, so that a folder is found under its own name
    // and a link only adds folders reached no other way.
    for (const bool links : {false, true}) {
        for (const Entry& entry : entries) {
            if (entry.folder && entry.link == links && UsableName(entry.name)) {
                SearchFolder(folder + entry.name + "/", files, visited);
            }
        }
    }
    for (const Entry& entry : entries) {
        if (entry.folder || !IsIcfName(entry.name) || entry.name.front() == '.' || !UsableName(entry.name)) continue;
        const std::string path = folder + entry.name;
        if (path.size() < kIcfTextSize) {
            files.push_back(path);
        } else {
            xnLogWarning(kIcfLogMask, "Path is too long(%s)", path.c_str());
        }
    }
}

}  // namespace

void SearchIcfFiles(const std::string& folder, std::vector<std::string>& files)
{
    std::set<FolderId> visited;
    SearchFolder(folder, files, visited);
}
