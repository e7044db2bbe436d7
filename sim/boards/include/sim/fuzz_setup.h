#pragma once

// What a fuzz target against simulated boards sets once per process: a
// project clock fast enough that the drivers' fixed waits cost nothing, and
// no journal, which would grow with every run.

#include "tq/clock.h"
#include "tq/usb/sim_bus.h"

namespace sim {

struct fuzz_setup {
  fuzz_setup() {
    tq::clock::set_scale(0.00001);
    tq::usb::sim_bus::instance().journal().set_enabled(false);
  }
};

}  // namespace sim
