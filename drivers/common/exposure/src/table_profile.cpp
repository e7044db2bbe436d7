#include "exposure/table_profile.h"

#include "exposure/profile_file.h"

#include <tq/win32/path_text.h>

#include <string>
#include <utility>

namespace exposure {
namespace {

// The sheet value as it is when absolute, else beside the profile file.
std::string ResolveSheetPath(std::string_view profilePath, std::string_view sheet)
{
    if (tq::win32::is_absolute_path(sheet)) {
        return std::string(sheet);
    }
    return tq::win32::join_path(tq::win32::folder_of(profilePath), sheet);
}

}  // namespace

bool TableProfile::LoadTable(const char* path, std::string_view section, int valueColumns)
{
    const ProfileSection file(path, section);
    const std::string sheet = file.Value("sheet");
    if (!sheet.empty()) {
        const std::string table = ResolveSheetPath(path, sheet);
        const tq::win32::file_read read = ReadTableFile(table, valueColumns, rows_);
        unreadTable_ = read == tq::win32::file_read::ok ? UnreadFile() : UnreadFile{table, read};
    }
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        file.ReadRegisterField("regi" + std::to_string(k), fields_[k]);
    }
    return true;
}

int TableProfile::FindNearestRow(double value, int column) const
{
    if (rows_.empty() || !IsExposureUnit(column)) {
        return -1;
    }
    const auto at = [this, column](std::size_t index) { return rows_.Column(index, column); };
    std::size_t lo = 0;
    std::size_t hi = rows_.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (at(mid) > value) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return static_cast<int>((at(hi) - value) > (value - at(lo)) ? lo : hi);
}

void TableProfile::FillFromRow(int index, ExposureResult* result) const
{
    TableRow row = rows_[static_cast<std::size_t>(index)];
    result->row = static_cast<std::uint32_t>(index);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        MakeRegisterValue(fields_[k], row.registerValue[k], &result->registers[k]);
    }
    result->registerCount = kMaxRegisterEntries;
    result->message = std::move(row.text);
}

}  // namespace exposure
