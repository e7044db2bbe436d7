/*
 * Records nested timings per thread: each thread has a tree of nodes and a stack of open frames
 * pointing into it. begin_scope() pushes a frame, and end_scope() pops it and stores one sample.
 * Both also measure their own cost and charge it to the enclosing frame, so that it can be
 * subtracted later.
 */
#include "tessera/performance_registry.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <utility>

namespace tessera {

namespace {

std::int64_t steady_nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t current_thread_id()
{
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

}  // namespace

performance_registry& performance_registry::instance()
{
    // Never destroyed: the library's threads still time their scopes while
    // the process exits.
    static auto* registry = new performance_registry;
    return *registry;
}

performance_registry::performance_registry() : performance_registry(steady_nanoseconds) {}

performance_registry::performance_registry(clock now) : now_(std::move(now)) {}

performance_registry::frame_stack& performance_registry::stack_of(std::uint32_t thread_id, std::int64_t now)
{
    auto& root = roots_.try_emplace(thread_id, 0).first->second;
    auto [entry, made] = stacks_.try_emplace(thread_id);
    if (made) {
        // The frame keeps a pointer to the root, which stays valid because map entries do not move
        // when others are added.
        entry->second.push_back({0, now, &root});
    }
    return entry->second;
}

void performance_registry::register_thread()
{
    const auto now = now_();
    std::lock_guard guard(lock_);
    stack_of(current_thread_id(), now);
}

void performance_registry::begin_scope(std::string_view label, std::uint32_t kind)
{
    // Read before the lock is taken, so waiting for the lock counts as overhead too.
    const auto t0 = now_();
    std::lock_guard guard(lock_);
    auto& stack = stack_of(current_thread_id(), t0);
    auto& child = stack.back().node->child(label, kind);
    const auto t1 = now_();
    stack.back().overhead += t1 - t0;
    stack.push_back({0, t1, &child});
}

void performance_registry::end_scope()
{
    const auto t0 = now_();
    std::lock_guard guard(lock_);
    const auto found = stacks_.find(current_thread_id());
    // The bottom frame holds the thread's root, which is never closed.
    if (found == stacks_.end() || found->second.size() < 2) {
        return;
    }
    auto& stack = found->second;
    const auto closed = stack.back();
    // Say a parent starts at 100 and its child's begin runs from 150 to 160, its end from 200 to
    // 203. The child's sample is 40, the parent's overhead 13, and a parent closed at 300 records
    // 300 - 100 - 13 = 187.
    closed.node->add_sample(t0 - closed.start - closed.overhead);
    stack.pop_back();
    const auto t1 = now_();
    // The closed scope's own overhead is passed up as well, since it also lies within the parent's
    // time.
    stack.back().overhead += (t1 - t0) + closed.overhead;
}

void performance_registry::print_performance_report(const print_callable& print) const
{
    print(print_callstack_view(build_report_rows()));
}

}  // namespace tessera
