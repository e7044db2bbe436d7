#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

namespace tessera {

class attached_sinks;

// The library's one diagnostic channel: two interchangeable "rangescope"
// loggers writing to standard output, of which one is active. Every log call
// of the library goes through the active one.
class log_manager {
public:
    static log_manager& instance();

    log_manager();
    log_manager(const log_manager&) = delete;
    log_manager& operator=(const log_manager&) = delete;

    // The logger in use. Safe to call from any thread, also while another
    // thread switches loggers; both loggers live as long as the manager.
    spdlog::logger* logger() const noexcept { return active_.load(std::memory_order_acquire); }

    // Makes the primary (slot 0) or the secondary (slot 1, made on first
    // use) logger active; the new one takes over the current level.
    void select_logger(bool primary);

    void set_level(spdlog::level::level_enum level);
    // The application's level switch: 1 enables debug lines, any other value
    // leaves only warnings and errors.
    void set_level_from_property(int value);
    spdlog::level::level_enum level() const noexcept { return logger()->level(); }

    // Writes the text as it is (no placeholders) at error level.
    void log_error(std::string_view text) noexcept;

    // Adds a sink to both loggers (also to the secondary when it is made
    // later) or takes it away again, for diagnostics and tests. Safe while
    // other threads log: once detach_sink returns, the sink is not called
    // again.
    void attach_sink(const spdlog::sink_ptr& sink);
    void detach_sink(const spdlog::sink_ptr& sink);

private:
    std::shared_ptr<spdlog::logger> make_logger() const;

    std::mutex mutex_;  // serialises selection and level changes
    std::shared_ptr<attached_sinks> attached_;
    std::array<std::shared_ptr<spdlog::logger>, 2> loggers_;
    std::atomic<spdlog::logger*> active_;
};

// Log calls of the library: fmt format strings, checked at compile time;
// the arguments are formatted only when the level is enabled, and a failing
// sink never throws into the caller.
template <typename... Args>
void log_debug(spdlog::format_string_t<Args...> format, Args&&... args)
{
    log_manager::instance().logger()->debug(format, std::forward<Args>(args)...);
}

template <typename... Args>
void log_info(spdlog::format_string_t<Args...> format, Args&&... args)
{
    log_manager::instance().logger()->info(format, std::forward<Args>(args)...);
}

template <typename... Args>
void log_warning(spdlog::format_string_t<Args...> format, Args&&... args)
{
    log_manager::instance().logger()->warn(format, std::forward<Args>(args)...);
}

template <typename... Args>
void log_error(spdlog::format_string_t<Args...> format, Args&&... args)
{
    log_manager::instance().logger()->error(format, std::forward<Args>(args)...);
}

}  // namespace tessera
