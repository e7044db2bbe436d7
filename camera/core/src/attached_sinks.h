#pragma once

#include <spdlog/sinks/sink.h>

#include <mutex>
#include <vector>

namespace tessera {

// The sinks attached for diagnostics and tests, behind one sink of each
// logger. A logger reads its own sink list unguarded on every line, so that
// list never changes once the logger is made; this one changes under the
// mutex each line takes, so a sink taken away is never called again once
// remove() returns, whichever thread is logging then.
class attached_sinks final : public spdlog::sinks::sink {
public:
    void add(const spdlog::sink_ptr& sink);
    void remove(const spdlog::sink_ptr& sink);

    // Every attached sink gets the line, also when one before it throws;
    // the first failure then goes on to the logger, which reports it.
    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    // Attached sinks keep their own layout.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::mutex mutex_;
    std::vector<spdlog::sink_ptr> sinks_;
};

}  // namespace tessera
