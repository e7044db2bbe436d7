// Sequence files from outside: the record reader, the meta reader and the
// action runner over recording callables that never sleep. Only msgpack's
// type error may leave the readers; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/sequence_file.h"
#include "device/action_interpreter.h"
#include "recording_callables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  tessera::action_interpreter interpreter;
  tessera::testing::recording_callables recorder;
  sim::sensor_bus bus;
  recorder.bus = &bus;
  recorder.install(interpreter);
  recorder.install_overrides(interpreter);
  interpreter.replace_custom_functions(tessera::testing::camera_function_stubs());
  recorder.answer = [](const tessera::testing::recorded_call& call) { return call.numbers.size() != 3; };
  tq720_error_details_t error{};
  try {
    tessera::read_sequence_meta_data(tessera::memory_block_source(bytes), &error);
  } catch (const msgpack::type_error&) {
  }
  try {
    interpreter.run_sequence_from_stream(tessera::memory_block_source(bytes), &error);
  } catch (const msgpack::type_error&) {
  }
  tessera::read_sequence_meta_data_from_memory(bytes, &error);
  return 0;
}
