/*
 * Loads a profile whose exposures are rows of a table file, finds the row nearest to a value and
 * copies it into a result. LoadTable takes the shared rows from ReadTableFile and notes why a
 * table could not be read; LostTableMessage later turns that note into text.
 */
#include "exposure/table_profile.h"

#include "exposure/profile_file.h"

#include <tq/win32/path_text.h>
#include <tq/win32/regular_file.h>

#include <cstring>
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
        TableFile read = ReadTableFile(table, valueColumns);
        // A failed read leaves rows_ null, and the load still returns true; the reason is kept in
        // unreadTable_. Without a sheet value both members keep their former state.
        rows_ = std::move(read.rows);
        unreadTable_ = read.outcome == TableRead::ok ? UnreadFile() : UnreadFile{table, read.outcome, read.error};
    }
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        file.ReadRegisterField("regi" + std::to_string(k), fields_[k]);
    }
    return true;
}

const TableRows& TableProfile::Rows() const
{
    static const TableRows none;
    return rows_ ? *rows_ : none;
}

int TableProfile::FindNearestRow(double value, int column) const
{
    const TableRows& rows = Rows();
    // The empty check must precede rows.size() - 1, which would wrap around.
    if (rows.empty() || !IsExposureUnit(column)) {
        return -1;
    }
    const auto at = [&rows, column](std::size_t index) { return rows.Column(index, column); };
    std::size_t lo = 0;
    std::size_t hi = rows.size() - 1;
    // The column must ascend. For 1, 2, 4, 8 and the value 3 the search ends at lo 1 and hi 2; the
    // distances tie, and the tie goes to hi. Values outside the table end at its first or last
    // row.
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
    // The index is not checked here, so a -1 from FindNearestRow must be stopped by the caller.
    // The row is an unpacked copy, which is why its text can be moved out.
    TableRow row = Rows()[static_cast<std::size_t>(index)];
    result->row = static_cast<std::uint32_t>(index);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        MakeRegisterValue(fields_[k], row.registerValue[k], &result->registers[k]);
    }
    result->registerCount = kMaxRegisterEntries;
    result->message = std::move(row.text);
}

std::string LostTableMessage(const ExposureSpec& profile)
{
    const auto* table = dynamic_cast<const TableProfile*>(&profile);
    if (table == nullptr) {
        return {};
    }
    const TableProfile::UnreadFile& unread = table->UnreadTable();
    const std::string path = " (" + tq::win32::shown_path(unread.path) + ")";
    switch (unread.reason) {
    case TableRead::too_large:
        return "The table is larger than " + std::to_string(tq::win32::max_source_file_bytes >> 20) + " MiB." + path;
    case TableRead::failed: return "The table cannot be read: " + std::string(std::strerror(unread.error)) + "." + path;
    // Tables that are missing or could not be opened give no message, like those that were read.
    default: return {};
    }
}

}  // namespace exposure
