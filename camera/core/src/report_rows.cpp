#include "tessera/performance_registry.h"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace tessera {

namespace {

report_row make_row(const std::string& label, std::int32_t depth, const std::vector<std::int64_t>& samples)
{
    const auto [min, max] = std::minmax_element(samples.begin(), samples.end());
    return {label, depth, std::accumulate(samples.begin(), samples.end(), std::int64_t{0}), *max, *min,
            static_cast<std::int64_t>(samples.size())};
}

// Depth first with an explicit stack; a null node marks the end of a level.
// Children are pushed in their order, so the last opened is listed first.
std::vector<report_row> flatten(const scope_node& root)
{
    struct entry {
        const std::string* label;
        const scope_node* node;
    };
    // Never destroyed: a camera may be destroyed while the process exits.
    static const auto* root_label = new std::string("Root");
    std::vector<report_row> rows;
    std::vector<entry> pending{{root_label, &root}};
    std::int32_t depth = -1;
    while (!pending.empty()) {
        const auto [label, node] = pending.back();
        pending.pop_back();
        if (node == nullptr) {
            --depth;
            continue;
        }
        if (!node->samples().empty()) {
            rows.push_back(make_row(*label, depth, node->samples()));
        }
        if (!node->children().empty()) {
            ++depth;
            pending.push_back({nullptr, nullptr});
            for (const auto& [child_label, child] : node->children()) {
                pending.push_back({&child_label, child.get()});
            }
        }
    }
    return rows;
}

}  // namespace

report_rows performance_registry::build_report_rows() const
{
    report_rows result;
    std::lock_guard guard(lock_);
    for (const auto& [thread_id, root] : roots_) {
        result.emplace(thread_id, flatten(root));
    }
    return result;
}

}  // namespace tessera
