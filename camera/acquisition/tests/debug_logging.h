#pragma once

#include "tessera/log_manager.h"

namespace tessera::testing {

// Lets debug lines through for one test and restores the level after it.
class debug_logging {
public:
    debug_logging() : previous_(log_manager::instance().level()) { log_manager::instance().set_level(spdlog::level::debug); }
    ~debug_logging() { log_manager::instance().set_level(previous_); }
    debug_logging(const debug_logging&) = delete;
    debug_logging& operator=(const debug_logging&) = delete;

private:
    spdlog::level::level_enum previous_;
};

}  // namespace tessera::testing
