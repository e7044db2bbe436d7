#pragma once

// The boards TQ_SIM plugged into the simulated bus, for tests that drive a
// whole program's boards from below (a carried module's parts, board faults).

#include <memory>
#include <vector>

#include "tq/usb/sim_device.h"

namespace sim {

// In token order; empty before the USB layer started or without board tokens.
std::vector<std::shared_ptr<tq::usb::sim_device>> tq_sim_boards();

}  // namespace sim
