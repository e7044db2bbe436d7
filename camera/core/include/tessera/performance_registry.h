#pragma once

#include "tessera/report_row.h"
#include "tessera/scope_node.h"
#include "tessera/spin_lock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// Named, nested timing scopes per thread. Each thread records into its own
// tree; the time the registry spends on a scope's children is left out of
// that scope's measured time.
class performance_registry {
public:
    // Monotonic nanoseconds; tests give a scripted one.
    using clock = std::function<std::int64_t()>;
    using print_callable = std::function<void(const std::string&)>;

    static performance_registry& instance();

    performance_registry();
    explicit performance_registry(clock now);
    performance_registry(const performance_registry&) = delete;
    performance_registry& operator=(const performance_registry&) = delete;

    // Gives the calling thread its tree and stack; a second call keeps them.
    void register_thread();
    // A thread that never registered is registered here first.
    void begin_scope(std::string_view label, std::uint32_t kind);
    // Without an open scope on the calling thread, nothing happens.
    void end_scope();

    report_rows build_report_rows() const;
    static std::string print_callstack_view(const report_rows& rows);
    // Hands the whole report text to the callable, once.
    void print_performance_report(const print_callable& print) const;

private:
    struct scope_frame {
        std::int64_t overhead = 0;
        std::int64_t start = 0;
        scope_node* node = nullptr;
    };
    using frame_stack = std::vector<scope_frame>;

    frame_stack& stack_of(std::uint32_t thread_id, std::int64_t now);

    clock now_;
    mutable spin_lock lock_;  // guards both tables and every node in them
    std::map<std::uint32_t, scope_node> roots_;
    std::map<std::uint32_t, frame_stack> stacks_;
};

}  // namespace tessera
