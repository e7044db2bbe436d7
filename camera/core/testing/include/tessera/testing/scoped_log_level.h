#pragma once

#include "tessera/log_manager.h"

namespace tessera::testing {

// Sets the library's log level for one test (debug to let debug lines
// through, warn to keep info lines off standard output) and restores it.
class scoped_log_level {
public:
    explicit scoped_log_level(spdlog::level::level_enum level) : previous_(log_manager::instance().level())
    {
        log_manager::instance().set_level(level);
    }
    ~scoped_log_level() { log_manager::instance().set_level(previous_); }
    scoped_log_level(const scoped_log_level&) = delete;
    scoped_log_level& operator=(const scoped_log_level&) = delete;

private:
    spdlog::level::level_enum previous_;
};

}  // namespace tessera::testing
