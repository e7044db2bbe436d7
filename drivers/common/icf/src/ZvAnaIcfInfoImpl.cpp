#include "icf/ZvAnaIcfInfoImpl.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "IcfHeaderLine.h"
#include "IcfLog.h"
#include "IcfSearch.h"
#include "IcfTags.h"
#include "IcfText.h"
#include "oniutil/log.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

namespace {

constexpr std::size_t kReservedRecords = 8;

// The full path of a path text ('/' separators, "." and ".." resolved); empty
// when the current folder is gone.
std::string FullPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(tq::win32::native_path(path), error);
    return error ? std::string() : full.lexically_normal().string();
}

// The text up to its first zero byte, as the header's string scan sees it,
// cut into lines at every CR and LF, until `onLine` answers false.
template <typename LineFunction>
void ForEachLine(const std::string& bytes, LineFunction onLine)
{
    const char* at = bytes.c_str();
    while (true) {
        const char* end = at;
        while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
        if (!onLine(std::string_view(at, static_cast<std::size_t>(end - at))) || *end == '\0') return;
        at = end + 1;
    }
}

}  // namespace

ZvAnaIcfInfoImpl::ZvAnaIcfInfoImpl()
{
    m_records.reserve(kReservedRecords);
}

IcfStatus ZvAnaIcfInfoImpl::Initialize(const std::string& icfsFolder, const char* board)
{
    const std::string boardFolder = icfsFolder + "/" + board;
    if (boardFolder.size() >= kIcfTextSize) {
        xnLogWarning(kIcfLogMask, "Failed to get path name");
        return icf_status::kTextTooLong;
    }
    std::string folder = FullPath(boardFolder);
    if (folder.empty() || folder.size() >= kIcfTextSize) {
        xnLogWarning(kIcfLogMask, "Failed to get fullpath name");
        return folder.empty() ? icf_status::kFailed : icf_status::kTextTooLong;
    }
    if (!IsSevenBitText(folder)) {
        xnLogWarning(kIcfLogMask, "Not supported base directry : rc=0x%x name='%s'", icf_status::kFailed,
                     folder.c_str());
        return icf_status::kFailed;
    }
    if (folder.back() != '/') folder += '/';
    if (folder.size() >= kIcfTextSize) return icf_status::kTextTooLong;
    // Taken together: the icfs folder is the icf folder without the name.
    m_boardFolderName = board;
    m_icfFolder = folder;

    std::error_code error;
    if (!std::filesystem::is_directory(m_icfFolder, error)) {
        xnLogWarning(kIcfLogMask, "No exist directory path");
        return icf_status::kFileNotFound;
    }
    std::vector<std::string> files;
    SearchIcfFiles(m_icfFolder, files);
    xnLogVerbose(kIcfLogMask, "Search icf end. file count = %lu", static_cast<unsigned long>(files.size()));
    if (files.empty()) {
        xnLogWarning(kIcfLogMask, "No found icf file.");
        return icf_status::kOk;
    }

    const std::size_t nameStart = IcfsRoot().size();
    // Reserved first, so that a record and its channel array are kept
    // together or not at all.
    m_records.reserve(m_records.size() + files.size());
    m_channelArrays.reserve(m_channelArrays.size() + files.size());
    std::string bytes;  // one buffer for every file
    for (const std::string& path : files) {
        ZvDeviceInfo_t& record = m_records.emplace_back();  // zeroed
        CopyIcfText(record.name, std::string_view(path).substr(nameStart));
        CopyIcfText(record.color_pattern, "UNDEFINED");
        ChannelArray channels;
        if (AnalyzeHeader(path, bytes, record, channels) != icf_status::kOk) {
            xnLogWarning(kIcfLogMask, "Failed to analize icf : '%s'", path.c_str());
            m_records.pop_back();
            continue;
        }
        m_channelArrays.push_back(std::move(channels));
    }
    return icf_status::kOk;
}

IcfStatus ZvAnaIcfInfoImpl::AnalyzeHeader(const std::string& path, std::string& bytes, ZvDeviceInfo_t& record,
                                          ChannelArray& channels)
{
    bytes.clear();
    // An icf file is a macro source: one above their bound is refused from
    // its size, its header unread.
    switch (tq::win32::read_regular_file(path, bytes, tq::win32::max_source_file_bytes)) {
        case tq::win32::file_read::ok:
            break;
        case tq::win32::file_read::missing:
            return icf_status::kFileNotFound;
        case tq::win32::file_read::refused:
        case tq::win32::file_read::too_large:
            return icf_status::kFailed;
    }
    IcfHeaderState state{record, channels, m_channelNames, {}};
    bool headerOpen = false;
    ForEachLine(bytes, [&](std::string_view text) {
        const IcfHeaderLine line = ParseIcfHeaderLine(text);
        if (line.kind == IcfHeaderLine::kSection) {
            if (line.name == kBoardSection) {
                headerOpen = true;
                state.section = kBoardSection;
            } else if (headerOpen) {
                if (line.name == "End") return false;
                state.section = ChannelIndex(line.name) >= 0 ? line.name : kUnknownSection;
            }
        } else if (line.kind == IcfHeaderLine::kTag && headerOpen) {
            const IcfStatus status = ApplyIcfTag(state, line.name, line.value);
            if (status != icf_status::kOk) {
                xnLogWarning(kIcfLogMask, "Failed to analize : tag='%s' val='%s' rc=0x%x",
                             std::string(line.name).c_str(), std::string(line.value).c_str(), status);
            }
        }
        return true;
    });
    return icf_status::kOk;
}

IcfStatus ZvAnaIcfInfoImpl::GetIcfPath(const char* name, char* path) const
{
    // Only a name on the list has a path: any other text would give a path
    // that names no icf of this board.
    const std::string listed = tq::win32::native_path(name);
    if (RecordIndex(listed) == m_records.size()) return icf_status::kNotFound;
    const std::string full = IcfsRoot() + listed;
    if (full.size() >= kIcfTextSize) return icf_status::kTextTooLong;
    std::memcpy(path, full.c_str(), full.size() + 1);
    return icf_status::kOk;
}

std::size_t ZvAnaIcfInfoImpl::RecordIndex(std::string_view name) const
{
    std::size_t index = 0;
    while (index < m_records.size() && name != m_records[index].name) ++index;
    return index;
}

IcfStatus ZvAnaIcfInfoImpl::FindDeviceInfo(const char* nameOrPath, ZvDeviceInfo_t** info)
{
    const auto found = [&](std::string_view name) {
        const std::size_t index = RecordIndex(name);
        if (index == m_records.size()) return false;
        *info = &m_records[index];
        return true;
    };
    if (found(nameOrPath)) return icf_status::kOk;

    const std::string root = IcfsRoot();
    const std::string path =
        tq::win32::is_absolute_path(nameOrPath) ? tq::win32::native_path(nameOrPath) : FullPath(nameOrPath);
    // Only a file inside this analyzer's icfs folder has a record.
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
        return icf_status::kNotFound;
    }
    return found(std::string_view(path).substr(root.size())) ? icf_status::kOk : icf_status::kNotFound;
}

int ZvAnaIcfInfoImpl::ChannelIndex(std::string_view section) const
{
    return ChannelIndexOf(m_channelNames, section);
}

std::string ZvAnaIcfInfoImpl::IcfsRoot() const
{
    const std::size_t boardPart = m_boardFolderName.size() + 1;
    return m_icfFolder.size() < boardPart ? std::string() : m_icfFolder.substr(0, m_icfFolder.size() - boardPart);
}
