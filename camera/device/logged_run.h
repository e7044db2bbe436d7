#pragma once

// Runs one action-interpreter call and logs why it failed. A sequence may
// hold values of the wrong kind, which msgpack raises as its own type error,
// so every exception ends the run as a failure.

#include <exception>

#include "tessera/log_manager.h"
#include "tq720.h"

namespace tessera {

template <class Run>
bool logged_run(Run&& run) {
  try {
    tq720_error_details_t error{0, "success"};
    if (run(&error)) return true;
    log_error("{}", error.message != nullptr ? error.message : "");
    return false;
  } catch (const std::exception&) {
    log_error("runtime error has occurred");
    return false;
  }
}

}  // namespace tessera
