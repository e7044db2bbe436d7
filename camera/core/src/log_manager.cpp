/*
 * Keeps up to two loggers and publishes the active one through an atomic pointer, so a log call
 * takes no manager mutex while switches and level changes are serialised by it. Both loggers hold
 * the same attached_sinks object, which is how one attach or detach reaches both without touching
 * either logger.
 */
#include "tessera/log_manager.h"

#include "attached_sinks.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace tessera {

namespace {
constexpr auto logger_name = "rangescope";
constexpr std::size_t primary_slot = 0;
constexpr std::size_t secondary_slot = 1;
}  // namespace

// Never destroyed, nor its loggers and sinks: the library's threads (an
// arriving module's reader, a collector's reading thread) still log while
// the process exits.
log_manager& log_manager::instance()
{
    static auto* manager = new log_manager;
    return *manager;
}

log_manager::log_manager() : attached_(std::make_shared<attached_sinks>())
{
    // make_logger() copies attached_ into the logger's sink list, so that member has to be set
    // before this call.
    loggers_[primary_slot] = make_logger();
    loggers_[primary_slot]->set_level(spdlog::level::info);
    active_.store(loggers_[primary_slot].get(), std::memory_order_release);
}

std::shared_ptr<spdlog::logger> log_manager::make_logger() const
{
    // No pattern is set: lines keep spdlog's default layout.
    return std::make_shared<spdlog::logger>(
        logger_name, spdlog::sinks_init_list{std::make_shared<spdlog::sinks::stdout_sink_mt>(), attached_});
}

void log_manager::select_logger(bool primary)
{
    std::lock_guard lock(mutex_);
    // Read under the mutex, so that a set_level() from another thread cannot fall between this
    // read and the switch and be lost.
    const auto level = logger()->level();
    const auto slot = primary ? primary_slot : secondary_slot;
    if (!loggers_[slot]) {
        loggers_[slot] = make_logger();
    }
    // The level is set before the logger is published; otherwise another thread could log through
    // it at its old level.
    loggers_[slot]->set_level(level);
    active_.store(loggers_[slot].get(), std::memory_order_release);
}

void log_manager::set_level(spdlog::level::level_enum level)
{
    std::lock_guard lock(mutex_);
    logger()->set_level(level);
}

void log_manager::set_level_from_property(int value)
{
    set_level(value == 1 ? spdlog::level::debug : spdlog::level::warn);
}

void log_manager::log_error(std::string_view text) noexcept
{
    logger()->log(spdlog::level::err, spdlog::string_view_t(text.data(), text.size()));
}

void log_manager::attach_sink(const spdlog::sink_ptr& sink)
{
    attached_->add(sink);
}

void log_manager::detach_sink(const spdlog::sink_ptr& sink)
{
    attached_->remove(sink);
}

}  // namespace tessera
