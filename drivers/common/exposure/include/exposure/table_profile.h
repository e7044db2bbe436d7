#pragma once

#include "exposure/exposure_spec.h"
#include "exposure/table_rows.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace exposure {

// How the read of a table file ended.
enum class TableRead {
    ok,          // read whole; it may hold no row
    missing,     // nothing at the path
    not_opened,  // not a regular file, or one that may not be opened
    too_large,   // above tq::win32::max_source_file_bytes: refused from its size, unread
    failed,      // opened but not read whole: a read error, or memory that ran out
};

// The rows of a table file and how its read ended.
struct TableFile {
    std::shared_ptr<const TableRows> rows;  // null unless `ok`
    TableRead outcome = TableRead::ok;
    int error = 0;  // why the read `failed`: an errno value, ENOMEM when memory ran out
};

// The rows of a tab-separated table file: `valueColumns` numbers (1 to 3),
// the text, then up to twenty register values per row. Rows never change
// once made: when a profile already holds the rows of the same bytes of
// this file, made with the same `valueColumns`, they are shared.
TableFile ReadTableFile(const std::string& path, int valueColumns);

// The part the table profiles share: rows, twenty register fields
// "regi0".."regi19", the sheet path rule and the nearest-row search.
class TableProfile : public ExposureSpec {
public:
    const TableRows& Rows() const;

    // Index of the row whose `column` is nearest to `value` (ties go to the
    // later row); -1 for an empty table or a column outside 0..2. The column
    // must ascend.
    int FindNearestRow(double value, int column) const;

    // The table file the last load could not read (so the table is empty)
    // and why. No path when the last load read its table or named none.
    struct UnreadFile {
        std::string path;
        TableRead reason = TableRead::ok;
        int error = 0;  // as TableFile::error
    };
    const UnreadFile& UnreadTable() const { return unreadTable_; }

protected:
    // Reads the table named by the section's "sheet" key (relative to the
    // profile file's folder) and the register fields. Rows and fields
    // stay as they were when the file or the keys are missing.
    bool LoadTable(const char* path, std::string_view section, int valueColumns);
    // Writes row, registers, registerCount and message from row `index`.
    void FillFromRow(int index, ExposureResult* result) const;

private:
    std::shared_ptr<const TableRows> rows_;  // null: no rows
    UnreadFile unreadTable_;
    std::array<RegisterField, kMaxRegisterEntries> fields_{};
};

// Why a load of `profile` lost its table, naming the file: a table file that
// is there and was opened but not read whole (larger than the bound, a read
// error, memory that ran out). Empty for a profile without a table, and for
// a table that was read or that cannot be opened (an empty table, as no
// table file gives).
std::string LostTableMessage(const ExposureSpec& profile);

}  // namespace exposure
