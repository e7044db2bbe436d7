#include "exposure/table_profile.h"

#include "exposure/splitter.h"

#include <tq/win32/numbers.h>
#include <tq/win32/regular_file.h>

#include <cstdlib>
#include <new>
#include <sstream>

namespace exposure {
namespace {

TableRow ParseRow(std::string_view line, int valueColumns)
{
    std::vector<std::string> fields;
    Splitter("\t", "\"").Split(line, fields);
    TableRow row;
    const std::size_t numbers = static_cast<std::size_t>(valueColumns);
    for (std::size_t n = 0; n < numbers && n < fields.size(); ++n) {
        row.column[n] = std::strtod(fields[n].c_str(), nullptr);
    }
    if (numbers < fields.size()) {
        row.text = fields[numbers];
    }
    for (std::size_t k = 0; k < kMaxRegisterEntries && numbers + 1 + k < fields.size(); ++k) {
        row.registerValue[k] = tq::win32::strtoul32(fields[numbers + 1 + k].c_str(), nullptr, 0);
    }
    return row;
}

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

}  // namespace

bool ReadTextLine(std::istream& file, std::string& line)
{
    if (!std::getline(file, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

tq::win32::file_read ReadTableFile(const std::string& path, int valueColumns, std::vector<TableRow>& rows)
{
    rows.clear();
    if (path.empty()) {
        return tq::win32::file_read::missing;
    }
    try {
        // Only a regular file of at most the sources' bound is read: a larger
        // one is refused from its size, unread, and gives no rows.
        std::string bytes;
        const tq::win32::file_read read = tq::win32::read_regular_file(path, bytes, tq::win32::max_source_file_bytes);
        if (read != tq::win32::file_read::ok) {
            return read;
        }
        std::istringstream file(std::move(bytes));
        std::string line;
        while (ReadTextLine(file, line)) {
            const std::string_view meaningful = MeaningfulPart(line);
            if (!meaningful.empty()) {
                rows.push_back(ParseRow(meaningful, valueColumns));
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory that runs out while the table is read fails it whole.
        rows.clear();
        return tq::win32::file_read::refused;
    }
    return tq::win32::file_read::ok;
}

}  // namespace exposure
