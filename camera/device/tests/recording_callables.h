#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/action_interpreter.h"
#include "sim/sensor_bus.h"

// A callable set for interpreter tests: every slot journals its call with
// its arguments and answers what the test scripts (true by default).
// Accepted writes can be folded into a sensor bus: set_register and
// set_register_bytes of target 1 into the sensor image, i2c_write of any
// target to its slave (the alias 0x80 being the sensor).
namespace tessera::testing {

struct recorded_call {
  std::string slot;
  std::int32_t target = 0;
  std::vector<std::int64_t> numbers;  // integer arguments in order
  float seconds = 0.0f;               // the timeout of wait_register
  std::string name;                   // custom function name
  std::vector<std::string> texts;     // custom function parameters

  bool operator==(const recorded_call&) const = default;
};

inline recorded_call recorded(std::string slot, std::int32_t target, std::vector<std::int64_t> numbers,
                              float seconds = 0.0f) {
  recorded_call call;
  call.slot = std::move(slot);
  call.target = target;
  call.numbers = std::move(numbers);
  call.seconds = seconds;
  return call;
}

inline recorded_call recorded_custom(std::string slot, std::string name, std::vector<std::string> texts = {}) {
  auto call = recorded(std::move(slot), 9, {});
  call.name = std::move(name);
  call.texts = std::move(texts);
  return call;
}

// Stubs of the camera's custom functions that the built start sequences
// call.
inline custom_function_map camera_function_stubs() {
  return {{"update_uid", [] { return true; }}, {"patch_configuration", [] { return true; }}};
}

class recording_callables {
 public:
  static constexpr std::int32_t sensor_target = 1;

  // Binds slots 0 to 9 of every set; slots 10 to 12 stay empty, so sleeps
  // take the project clock and custom functions run from the maps.
  void install(action_interpreter& interpreter);
  // Also binds the sleep override (set 8) and the two custom-function
  // overrides (set 9).
  void install_overrides(action_interpreter& interpreter);

  std::vector<std::string> slots_called() const;

  std::vector<recorded_call> journal;
  std::function<bool(const recorded_call&)> answer = [](const recorded_call&) { return true; };
  sim::sensor_bus* bus = nullptr;

 private:
  callable_set recording_set(std::int32_t target);
  bool record(recorded_call call);
};

}  // namespace tessera::testing
