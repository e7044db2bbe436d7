/*
 * Runs a start sequence through an interpreter whose callables record calls and write to a
 * register model, then lists the registers where a module disagrees with that model.
 */
#include "recorded_run.h"

#include <set>
#include <stdexcept>
#include <string>

#include "config/bundle/stream_read_callable.h"

namespace tessera::testing {

recorded_run record_start_sequence(std::span<const std::uint8_t> sequence, const sim::sensor_map& map) {
  recorded_run run{sim::sensor_bus{sim::register_image(map.reset_values()), {}}, {}};
  action_interpreter interpreter;
  recording_callables recorder;
  recorder.bus = &run.bus;
  recorder.install(interpreter);
  // Must follow install(): it reads back the sets installed there and adds to them.
  recorder.install_overrides(interpreter);
  interpreter.replace_custom_functions(camera_function_stubs());
  tq720_error_details_t error{};
  if (!interpreter.run_sequence_from_stream(memory_block_source(sequence), &error)) {
    throw std::runtime_error(std::string("recording run failed: ") + (error.message ? error.message : ""));
  }
  run.journal = recorder.journal;
  return run;
}

std::vector<std::uint32_t> registers_unlike_recording(
    const recorded_run& run, const sim::sensor_map& map,
    const std::function<std::uint32_t(std::uint32_t)>& module_register) {
  // A set, because several fields may share one address; each register is then compared and
  // reported once, in ascending order.
  std::set<std::uint32_t> addresses;
  for (const auto& field : map.registers) addresses.insert(field.address);
  std::vector<std::uint32_t> unlike;
  for (const auto address : addresses) {
    if (module_register(address) != run.bus.sensor.read_register(address)) unlike.push_back(address);
  }
  return unlike;
}

}  // namespace tessera::testing
