#pragma once

#include "exposure/table_rows.h"

#include <tq/win32/regular_file.h>

#include <compare>
#include <cstddef>
#include <memory>

namespace exposure {

// What the rows of a table file are made of: the file in one state, the
// hash of the bytes read from it and the count of numbers read per row.
struct TableSource {
    tq::win32::file_stamp stamp;
    std::size_t bytesHash = 0;
    int valueColumns = 0;
    auto operator<=>(const TableSource&) const = default;
};

// The rows of the table files that profiles hold, by their source. Rows
// never change once read, so every profile that loads an unchanged file
// shares one copy: a sheet of millions of rows loaded into every target,
// index and channel of a board was held once per place. An entry lasts
// while a profile holds its rows. Safe from any thread.

// The rows held for that source, or null.
std::shared_ptr<const TableRows> FindSharedRows(const TableSource& source);
// Offers `rows` made of `source` to later loads (when there is room to
// note them).
void ShareRows(const TableSource& source, const std::shared_ptr<const TableRows>& rows);

}  // namespace exposure
