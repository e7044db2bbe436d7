#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessera {

// One measured scope of the call-stack report; depth 0 for the outermost.
struct report_row {
    std::string label;
    std::int32_t depth = 0;
    std::int64_t total_ns = 0;
    std::int64_t max_ns = 0;
    std::int64_t min_ns = 0;
    std::int64_t count = 0;
};

// Rows of every thread, by ascending thread id.
using report_rows = std::map<std::uint32_t, std::vector<report_row>>;

}  // namespace tessera
