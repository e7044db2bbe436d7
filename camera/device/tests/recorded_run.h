#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "recording_callables.h"
#include "sim/sensor_bus.h"
#include "sim/sensor_map.h"

// What a start sequence leaves in the register model when the interpreter
// runs it with recording callables and stubbed camera functions: the
// expectation for the same sequence run onto a simulated module.
namespace tessera::testing {

struct recorded_run {
  sim::sensor_bus bus;
  std::vector<recorded_call> journal;
};

// Throws std::runtime_error with the interpreter's message when the sequence
// does not run.
recorded_run record_start_sequence(std::span<const std::uint8_t> sequence, const sim::sensor_map& map);

// The addresses of the map's sensor registers where `module_register` (the
// module's word at an address) differs from the recorded image.
std::vector<std::uint32_t> registers_unlike_recording(
    const recorded_run& run, const sim::sensor_map& map,
    const std::function<std::uint32_t(std::uint32_t)>& module_register);

}  // namespace tessera::testing
