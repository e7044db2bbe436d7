/*
 * Builds callable sets that write down each call, ask a scripted answer for its result, and apply
 * accepted register and I2C writes to a simulated bus. install() puts one such set on each
 * interpreter target; install_overrides() then adds sleep and custom functions on top. Calls from
 * the different sets end in one journal, in the order the interpreter made them. The stored
 * lambdas hold a pointer to this object, so it must stay in place while the interpreter can call
 * them.
 */
#include "recording_callables.h"

#include <utility>

namespace tessera::testing {
// The call is moved into the journal first, so the answer is asked about the stored copy and
// refused calls are recorded too. The answer must not add to the journal, since it holds a
// reference into it.
bool recording_callables::record(recorded_call call) {
  journal.push_back(std::move(call));
  return answer(journal.back());
}

callable_set recording_callables::recording_set(std::int32_t target) {
  callable_set set;
  set.set_io_direction = [this, target](std::uint32_t address, std::uint8_t direction) {
    return record(recorded("set_io_direction", target, {address, direction}));
  };
  set.set_io = [this, target](std::uint32_t address, std::uint8_t value) {
    return record(recorded("set_io", target, {address, value}));
  };
  set.i2c_write = [this, target](std::uint8_t slave, std::uint32_t address, std::uint8_t address_size,
                                 std::uint32_t value, std::uint8_t value_size, std::int8_t i2c_bus) {
    const bool ok =
        record(recorded("i2c_write", target, {slave, address, address_size, value, value_size, i2c_bus}));
    // Any target reaches the bus here, since the slave address picks the device; the register
    // writes below go to it only for target 1.
    if (ok && bus != nullptr) {
      bus->i2c_write(slave, address, value, value_size);
    }
    return ok;
  };
  set.set_register = [this, target](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value) {
    const bool ok = record(recorded("set_register", target, {address, lsb, msb, value}));
    if (ok && target == sensor_target && bus != nullptr) {
      bus->sensor.write_field(address, lsb, msb, value);
    }
    return ok;
  };
  set.set_register_bytes = [this, target](std::uint32_t address, const std::uint8_t* bytes, std::uint64_t count) {
    auto call = recorded("set_register_bytes", target, {address, static_cast<std::int64_t>(count)});
    // The data follow address and count in the same list: bytes {1, 2} written to 0x10 are
    // journalled as {0x10, 2, 1, 2}.
    call.numbers.insert(call.numbers.end(), bytes, bytes + count);
    const bool ok = record(std::move(call));
    if (ok && target == sensor_target && bus != nullptr) {
      bus->sensor.write_bytes(address, {bytes, static_cast<std::size_t>(count)});
    }
    return ok;
  };
  set.reserved = [this, target](const std::string& name) {
    auto call = recorded("reserved", target, {});
    call.name = name;
    return record(std::move(call));
  };
  set.enable_sequence_player = [this, target](bool enable) {
    return record(recorded("enable_sequence_player", target, {enable}));
  };
  set.record_sequence = [this, target](std::int32_t value, bool enable) {
    return record(recorded("record_sequence", target, {value, enable}));
  };
  set.set_sequence_pattern = [this, target](std::vector<std::int32_t> pattern) {
    return record(recorded("set_sequence_pattern", target, {pattern.begin(), pattern.end()}));
  };
  set.wait_register = [this, target](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                     std::uint32_t expected, float timeout) {
    return record(recorded("wait_register", target, {address, lsb, msb, expected}, timeout));
  };
  return set;
}

void recording_callables::install(action_interpreter& interpreter) {
  for (std::size_t target = 0; target < action_interpreter::set_count; ++target) {
    interpreter.install_set(target, recording_set(static_cast<std::int32_t>(target)));
  }
}

void recording_callables::install_overrides(action_interpreter& interpreter) {
  // Works on a copy of the installed set and puts it back, so the slots bound earlier survive.
  auto sleep_set = interpreter.installed_set(action_interpreter::sleep_set);
  sleep_set.sleep = [this](std::int32_t milliseconds) {
    return record(recorded("sleep", action_interpreter::sleep_set, {milliseconds}));
  };
  interpreter.install_set(action_interpreter::sleep_set, sleep_set);
  auto custom_set = interpreter.installed_set(action_interpreter::custom_function_set);
  // The journal shows target 9 for these calls because recorded_custom() fills it in.
  custom_set.custom_function = [this](const std::string& name) {
    return record(recorded_custom("custom_function", name));
  };
  custom_set.custom_function_with_params = [this](const std::string& name, parameter_list parameters) {
    return record(recorded_custom("custom_function_with_params", name, std::move(parameters)));
  };
  interpreter.install_set(action_interpreter::custom_function_set, custom_set);
}

std::vector<std::string> recording_callables::slots_called() const {
  std::vector<std::string> slots;
  for (const auto& call : journal) {
    slots.push_back(call.slot);
  }
  return slots;
}

}  // namespace tessera::testing
