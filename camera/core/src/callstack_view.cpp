/*
 * Turns report rows into one text table: a banner, then a block per thread with a line per
 * measured scope. Everything is appended to a single string, and a row's depth decides its indent,
 * with the number columns kept aligned across depths.
 */
#include "tessera/performance_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace tessera {

namespace {

constexpr int first_column_width = 75;
constexpr int indent_per_level = 3;
constexpr auto branch = "+----";

void append_header(std::string& out)
{
    auto to = std::back_inserter(out);
    fmt::format_to(to, "\n{:*^165}\n", " TESSERA ");
    fmt::format_to(to, "\n{:>165}\n", "tessera performance measurments - 'callstack' view");
    fmt::format_to(to, "\n{:*^165}\n", " TESSERA ");
}

void append_row(std::string& out, const report_row& row, std::int64_t frames)
{
    auto to = std::back_inserter(out);
    // The total is cut to whole milliseconds before the averages are taken: 2,900,000 ns counts as
    // 2 ms. Maximum and minimum are cut to whole microseconds instead.
    const auto total_ms = static_cast<float>(row.total_ns / 1000000);
    const auto avg_per_frame = total_ms / static_cast<float>(frames);
    const auto avg = total_ms / static_cast<float>(row.count);
    const auto max_ms = static_cast<double>(row.max_ns / 1000) * 0.001;
    const auto min_ms = static_cast<double>(row.min_ns / 1000) * 0.001;
    if (row.depth < 1) {
        fmt::format_to(to, "{0:<75} | {1: >15.4f} | {2: >15.4f} | {3: >15.4f} | {4: >15.4f} | {5:>15}|\n", row.label,
                       avg_per_frame, avg, max_ms, min_ms, row.count);
        return;
    }
    // Indent and label together keep the first column 75 wide; past the
    // deepest level that fits, the label is written unpadded.
    const int indent = indent_per_level * row.depth;
    // At depth 1 the label gets 75 - 5 - 3 = 67 columns, at depth 23 just 1. Depth 24 would give
    // -2, and fmt rejects a negative width, hence the floor of 0.
    const int width = std::max(0, first_column_width - static_cast<int>(std::char_traits<char>::length(branch)) - indent);
    out.append(static_cast<std::size_t>(indent), ' ');
    fmt::format_to(to, "{}{:<{}}", branch, row.label, width);
    fmt::format_to(to, " | {0: >15.4f} | {1: >15.4f} | {2: >15.4f} | {3: >15.4f} | {4:>15}|\n", avg_per_frame, avg, max_ms,
                   min_ms, row.count);
}

void append_thread(std::string& out, std::uint32_t thread_id, const std::vector<report_row>& rows)
{
    const auto rule = fmt::format("\n{:-^165}\n", fmt::format("Thread {:x}", thread_id));
    out += rule;
    fmt::format_to(std::back_inserter(out), "{0:^75} | {1:^15} | {2:^15} | {3:^15} | {4:^15} | {5:^15}|\n\n",
                   "Computation block", "avg/frame(ms)", "avg(ms)", "max(ms)", "min(ms)", "#samples");
    for (const auto& row : rows) {
        // The first row's sample count serves as the number of frames for the whole thread. With
        // 10 there, a row of 20 samples and 40 ms shows 4 ms per frame and 2 ms on average.
        append_row(out, row, rows.front().count);
    }
    out += rule;
}

}  // namespace

std::string performance_registry::print_callstack_view(const report_rows& rows)
{
    std::string out;
    append_header(out);
    for (const auto& [thread_id, thread_rows] : rows) {
        append_thread(out, thread_id, thread_rows);
    }
    return out;
}

}  // namespace tessera
