#pragma once

#include "exposure/exposure_spec.h"
#include "exposure/table_rows.h"

#include <tq/win32/regular_file.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace exposure {

// Replaces `rows` with the rows of a tab-separated table file: `valueColumns`
// numbers, the text, then up to twenty register values per row. A file that
// cannot be read, or one above `tq::win32::max_source_file_bytes`, gives no
// rows. Returns the outcome of the read (`ok` when the file was read; memory
// that runs out while it is read counts as `refused`). `valueColumns` is 1
// to 3.
tq::win32::file_read ReadTableFile(const std::string& path, int valueColumns, TableRows& rows);

// The part the table profiles share: rows, twenty register fields
// "regi0".."regi19", the sheet path rule and the nearest-row search.
class TableProfile : public ExposureSpec {
public:
    const TableRows& Rows() const { return rows_; }

    // Index of the row whose `column` is nearest to `value` (ties go to the
    // later row); -1 for an empty table or a column outside 0..2. The column
    // must ascend.
    int FindNearestRow(double value, int column) const;

    // The table file the last load could not read (so the table is empty)
    // and why: `missing`, `refused` (not a regular file, unreadable, or
    // memory ran out) or `too_large` (refused from its size, unread). No
    // path when the last load read its table or named none.
    struct UnreadFile {
        std::string path;
        tq::win32::file_read reason = tq::win32::file_read::ok;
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
    TableRows rows_;
    UnreadFile unreadTable_;
    std::array<RegisterField, kMaxRegisterEntries> fields_{};
};

}  // namespace exposure
