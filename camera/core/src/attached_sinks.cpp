/*
 * Passes log lines and flushes on to a changeable list of sinks, holding one mutex for the whole
 * pass. That mutex is not recursive, so an attached sink must not log through the same logger or
 * attach and detach sinks from within its own call.
 */
#include "attached_sinks.h"

#include <algorithm>
#include <exception>

namespace tessera {

void attached_sinks::add(const spdlog::sink_ptr& sink)
{
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
}

void attached_sinks::remove(const spdlog::sink_ptr& sink)
{
    std::lock_guard lock(mutex_);
    // Erases every equal pointer, so a sink added twice goes in one call.
    std::erase(sinks_, sink);
}

void attached_sinks::log(const spdlog::details::log_msg& message)
{
    std::exception_ptr failure;
    std::lock_guard lock(mutex_);
    for (const auto& sink : sinks_) {
        if (!sink->should_log(message.level)) {
            continue;
        }
        try {
            sink->log(message);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void attached_sinks::flush()
{
    std::lock_guard lock(mutex_);
    for (const auto& sink : sinks_) {
        sink->flush();
    }
}

}  // namespace tessera
