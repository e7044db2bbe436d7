#include "exposure/table_profile.h"

#include "exposure/splitter.h"
#include "shared_tables.h"

#include <tq/win32/numbers.h>
#include <tq/win32/regular_file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace exposure {
namespace {

// The fields of a line that a row keeps, in order: the numbers, the text
// and the register values, as views into the line; the fields after them
// are not cut out, so that a line of millions of fields costs nothing.
class RowFields {
public:
    RowFields(std::string_view line, int valueColumns)
        : count_(Splitter("\t", "\"").SplitFirst(line, fields_)),
          numbers_(std::min(static_cast<std::size_t>(valueColumns), kMaxValueColumns))
    {
    }

    std::size_t Numbers() const { return std::min(count_, numbers_); }
    std::string_view Text() const { return numbers_ < count_ ? fields_[numbers_] : std::string_view(); }
    std::size_t Registers() const
    {
        return count_ > numbers_ + 1 ? std::min(count_ - numbers_ - 1, std::size_t{kMaxRegisterEntries}) : 0;
    }

    double Number(std::size_t n) const { return std::strtod(std::string(fields_[n]).c_str(), nullptr); }
    std::uint32_t Register(std::size_t k) const
    {
        return tq::win32::strtoul32(std::string(fields_[numbers_ + 1 + k]).c_str(), nullptr, 0);
    }

private:
    std::array<std::string_view, kMaxValueColumns + 1 + kMaxRegisterEntries> fields_;
    std::size_t count_ = 0;
    std::size_t numbers_;
};

// Drops the "//" comment and surrounding blanks; empty when nothing is left.
std::string_view MeaningfulPart(std::string_view line)
{
    line = line.substr(0, line.find("//"));
    const std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return {};
    }
    return line.substr(begin, line.find_last_not_of(' ') - begin + 1);
}

// Calls `row` with the meaningful part of every line that has one. A line
// ends at a LF, or at the end of the text after at least one character; it
// loses one CR at its end.
template <typename RowFunction>
void ForEachRowLine(std::string_view text, RowFunction&& row)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::string_view meaningful = MeaningfulPart(line);
        if (!meaningful.empty()) {
            row(meaningful);
        }
    }
}

// Weighs the rows first and stores them in room taken once.
void StoreRows(std::string_view text, int valueColumns, TableRows& rows)
{
    std::size_t count = 0;
    std::size_t bytes = 0;
    ForEachRowLine(text, [&](std::string_view line) {
        const RowFields fields(line, valueColumns);
        ++count;
        bytes += TableRows::RowBytes(fields.Numbers(), fields.Text().size(), fields.Registers());
    });
    rows.reserve(count, bytes);
    ForEachRowLine(text, [&](std::string_view line) {
        const RowFields fields(line, valueColumns);
        std::array<double, kMaxValueColumns> numbers{};
        for (std::size_t n = 0; n < fields.Numbers(); ++n) {
            numbers[n] = fields.Number(n);
        }
        std::array<std::uint32_t, kMaxRegisterEntries> registers{};
        for (std::size_t k = 0; k < fields.Registers(); ++k) {
            registers[k] = fields.Register(k);
        }
        rows.push_back(std::span(numbers).first(fields.Numbers()), fields.Text(),
                       std::span(registers).first(fields.Registers()));
    });
}

}  // namespace

TableFile ReadTableFile(const std::string& path, int valueColumns)
{
    if (path.empty()) {
        return {nullptr, TableRead::missing};
    }
    tq::win32::regular_file_reader file(path);
    if (file.opened() != tq::win32::file_read::ok) {
        return {nullptr, file.opened() == tq::win32::file_read::missing ? TableRead::missing : TableRead::not_opened};
    }
    try {
        // Only a regular file of at most the sources' bound is read: a larger
        // one is refused from its size, unread.
        std::string text;
        const tq::win32::file_read read = file.read(text, tq::win32::max_source_file_bytes);
        const int error = errno;
        if (read == tq::win32::file_read::too_large) {
            return {nullptr, TableRead::too_large};
        }
        if (read != tq::win32::file_read::ok) {
            return {nullptr, TableRead::failed, error};
        }
        // The bytes decide, not the stamp alone: a file rewritten within one
        // tick of the clock keeps its times.
        const TableSource source{file.stamp(), std::hash<std::string_view>()(text), valueColumns};
        if (auto shared = FindSharedRows(source)) {
            return {std::move(shared), TableRead::ok};
        }
        auto rows = std::make_shared<TableRows>();
        StoreRows(text, valueColumns, *rows);
        ShareRows(source, rows);
        return {std::move(rows), TableRead::ok};
    } catch (const std::bad_alloc&) {
        // Memory that runs out while the table is read fails it whole.
        return {nullptr, TableRead::failed, ENOMEM};
    }
}

}  // namespace exposure
