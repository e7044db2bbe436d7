#pragma once

#include "exposure/exposure_spec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exposure {

// The numbers a table row may hold before its text.
inline constexpr std::size_t kMaxValueColumns = 3;

// One selectable setting of a table file.
struct TableRow {
    double column[kMaxValueColumns] = {};
    std::uint32_t registerValue[kMaxRegisterEntries] = {};
    std::string text;
};

// The rows of a table file in file order, packed: a row keeps only the
// numbers, the text and the register values its line gave, and the rest
// reads as 0 and empty. Whole rows took 136 bytes each, so a table of
// millions of one-number lines took 70 times its size; packed, such a row
// takes 13 bytes.
class TableRows {
public:
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }

    // Row `index` (below size()) whole.
    TableRow operator[](std::size_t index) const;
    TableRow front() const { return (*this)[0]; }
    TableRow back() const { return (*this)[size() - 1]; }
    // Column `column` (0 to 2) of row `index` alone, as a search reads it.
    double Column(std::size_t index, int column) const;

    void clear();
    // The bytes one row of `numbers` numbers (up to 3), a text of
    // `textBytes` bytes and `registers` register values (up to twenty) takes
    // here, so that a reader can weigh a table before it stores it.
    static std::size_t RowBytes(std::size_t numbers, std::size_t textBytes, std::size_t registers);
    // Room for `rows` rows of `bytes` bytes in all (their RowBytes), taken at
    // once so that the rows are stored without copies.
    void reserve(std::size_t rows, std::size_t bytes);
    // Appends a row of up to 3 numbers and twenty register values (more
    // are not kept); an empty text is no text.
    void push_back(std::span<const double> numbers, std::string_view text, std::span<const std::uint32_t> registers);

private:
    std::vector<std::uint32_t> starts_;  // where each row begins in packed_
    std::string packed_;
};

}  // namespace exposure
