/*
 * Brings a device from one start sequence to another by carrying out just the actions that differ.
 * The recorder callables bound to interpreter_ hand the actions of a running sequence to take(),
 * which records while differences_ is empty and replays otherwise. load_and_compare runs both
 * streams to record them and builds differences_; run_target_sequence then runs the target again,
 * and each action either goes on to device_ or is answered as done. The comparison therefore has
 * to come before the run, and since a replayed action uses up its entry, one comparison serves one
 * run.
 */
#include "camera/move_control.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <tuple>
#include <utility>

#include <tq/clock.h>

#include "device/logged_run.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

// Also the lower bound of the range check in execute_action, so no target that reaches device_ may
// be numbered below it.
constexpr std::int32_t sensor_target = 1;
constexpr std::int32_t board_target = 3;
// The targets whose set takes i2c_write: the board and two further devices.
constexpr std::array<std::int32_t, 3> i2c_targets{board_target, 5, 7};

// Has to stay constexpr, as execute_action uses it in its case labels.
constexpr std::int32_t code(action_types type) { return static_cast<std::int32_t>(type); }

// A recorded action of `target` and `type`.
move_action action_of(std::int32_t target, action_types type, std::uint32_t address = 0, std::uint32_t value = 0) {
  return make_move_action(target, code(type), address, value);
}

// Calls a device slot; an empty slot is a device that cannot take the action.
template <typename Slot, typename... Args>
bool call_slot(const Slot& slot, Args... arguments) {
  return slot && slot(arguments...);
}

}  // namespace

// The callables bound here capture this, so they hold only while the object stays at its address.
move_control::move_control(const action_interpreter& device) : device_(device) { bind_recorders(); }

void move_control::bind_recorders() {
  const auto set_register = [this](std::int32_t target) {
    return [this, target](std::uint32_t address, std::uint8_t start_bit, std::uint8_t end_bit, std::uint32_t value) {
      auto action = action_of(target, action_types::set_register, address, value);
      action.start_bit = start_bit;
      action.end_bit = end_bit;
      return take(action);
    };
  };
  const auto i2c_write = [this](std::int32_t target) {
    return [this, target](std::uint8_t slave, std::uint32_t address, std::uint8_t address_width, std::uint32_t value,
                          std::uint8_t value_width, std::int8_t option) {
      auto action = action_of(target, action_types::i2c_write, address, value);
      action.slave_address = slave;
      action.address_width = address_width;
      action.value_width = value_width;
      action.i2c_option = option;
      return take(action);
    };
  };

  callable_set sensor;
  sensor.set_register = set_register(sensor_target);
  sensor.wait_register = [this](std::uint32_t address, std::uint8_t start_bit, std::uint8_t end_bit,
                                std::uint32_t value, float timeout) {
    auto action = action_of(sensor_target, action_types::wait_register, address, value);
    action.start_bit = start_bit;
    action.end_bit = end_bit;
    action.timeout = timeout;
    return take(action);
  };
  interpreter_.install_set(sensor_target, sensor);

  // Targets 5 and 7 get i2c_write alone; the board also takes set_io and set_register.
  // execute_action repeats these pairings, so a slot added here needs its case there.
  for (const auto target : i2c_targets) {
    callable_set set;
    set.i2c_write = i2c_write(target);
    if (target == board_target) {
      set.set_io = [this](std::uint32_t line, std::uint8_t state) {
        auto action = action_of(board_target, action_types::set_io, line);
        action.io_state = state;
        return take(action);
      };
      set.set_register = set_register(board_target);
    }
    interpreter_.install_set(static_cast<std::size_t>(target), set);
  }

  callable_set sleep;
  sleep.sleep = [this](std::int32_t milliseconds) {
    return take(
        action_of(action_interpreter::sleep_set, action_types::sleep, 0, static_cast<std::uint32_t>(milliseconds)));
  };
  interpreter_.install_set(action_interpreter::sleep_set, sleep);

  callable_set custom;
  // Assigned before custom_function below, which captures a copy of it at that moment.
  custom.custom_function_with_params = [this](const std::string& name, parameter_list parameters) {
    auto action = action_of(action_interpreter::custom_function_set, action_types::custom_function);
    action.function_name = name;
    action.parameters = std::move(parameters);
    return take(action);
  };
  // A call without parameters records as one with none.
  custom.custom_function = [record = custom.custom_function_with_params](const std::string& name) {
    return record(name, {});
  };
  interpreter_.install_set(action_interpreter::custom_function_set, custom);
}

// The list is the mode switch: with no differences, before a comparison or after the last entry is
// used up, an action is only recorded and answered true, without reaching the device.
bool move_control::take(const move_action& action) {
  return differences_.empty() ? record_action(action) : replay_action(action);
}

bool move_control::load_and_compare(stream_read_callable current, stream_read_callable target) {
  // Emptied first so that the recorders record, also on a second comparison.
  differences_.clear();
  recorded_.clear();
  return logged_run([&](tq720_error_details_t* error) {
    // A current sequence that stops early still leaves the actions it
    // reached; comparing against fewer actions only executes more.
    if (!interpreter_.run_sequence_from_stream(std::move(current), error)) {
      log_error("{}", error->message != nullptr ? error->message : "");
    }
    // Takes the current actions out and leaves recorded_ empty, so that the target run records
    // from zero.
    auto current_actions = std::exchange(recorded_, {});
    if (!interpreter_.run_sequence_from_stream(std::move(target), error)) {
      return false;
    }
    build_differences(std::move(current_actions), recorded_);
    return true;
  });
}

// Makes one entry for each target action, in target order. Matching ignores position and uses up
// what it matches: current A, B against target A, A, C gives A skipped, A executed, C executed. B,
// found only in the current sequence, gets no entry, so nothing undoes it.
void move_control::build_differences(std::vector<move_action> current, const std::vector<move_action>& target) {
  differences_.clear();
  for (const auto& action : target) {
    const auto match = std::find(current.begin(), current.end(), action);
    // Equality covers every field, so the same register bits with value 6 instead of 5 count as a
    // difference.
    if (match == current.end()) {
      differences_.push_back({action, true});
      if (action.action_type == code(action_types::set_register)) {
        log_debug("[Move] need to be change register,address: {},start_bit: {},end_bit: {},value: {}", action.address,
                  action.start_bit, action.end_bit, action.value);
      }
      continue;
    }
    // Custom functions act beyond the registers, so they always run again.
    differences_.push_back({action, action.target == action_interpreter::custom_function_set});
    // One current action excuses one target action; if it stayed, a second identical write in the
    // target would be skipped too.
    current.erase(match);
  }
}

bool move_control::is_small_difference() const {
  const auto executed = std::count_if(differences_.begin(), differences_.end(),
                                      [](const move_difference& difference) { return difference.execute; });
  // Strictly below the limit: a count equal to it is no longer small. Custom functions always
  // count, as they are always marked to execute.
  return static_cast<std::size_t>(executed) < difference_limit;
}

bool move_control::has_unique_register_changes() const {
  std::set<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>> fields;
  for (const auto& [action, execute] : differences_) {
    if (!execute || action.target != sensor_target || action.action_type != code(action_types::set_register)) {
      continue;
    }
    // The value is not part of the key, so two executed writes of 1 and 2 to the same bits answer
    // false. Bits 0 to 3 and 0 to 7 of one address are different keys, although they overlap.
    if (!fields.emplace(action.address, action.start_bit, action.end_bit).second) {
      return false;
    }
  }
  return true;
}

bool move_control::run_target_sequence(stream_read_callable target) {
  return logged_run(
      [&](tq720_error_details_t* error) { return interpreter_.run_sequence_from_stream(std::move(target), error); });
}

// Reaches the recording interpreter only; call_custom_function looks names up in device_. The
// address check keeps the interpreter's own map from being replaced by itself.
void move_control::set_custom_functions(const custom_function_map& functions) {
  if (&functions != &interpreter_.custom_functions()) {
    interpreter_.replace_custom_functions(functions);
  }
}

void move_control::set_custom_functions_with_params(const custom_function_with_params_map& functions) {
  if (&functions != &interpreter_.custom_functions_with_params()) {
    interpreter_.replace_custom_functions_with_params(functions);
  }
}

bool move_control::record_action(const move_action& action) {
  recorded_.push_back(action);
  return true;
}

bool move_control::replay_action(const move_action& action) {
  if (differences_.empty()) {
    return true;
  }
  const auto entry = std::find_if(differences_.begin(), differences_.end(),
                                  [&action](const move_difference& difference) { return difference.action == action; });
  // An action the comparison did not list is refused, so the run needs the same target sequence
  // that was compared.
  if (entry == differences_.end()) {
    return false;
  }
  // Moved out before the erase, which ends the entry's life. Erasing the first equal entry lets
  // duplicates take their turns: with A skipped and A executed listed, the first A is passed over
  // and the second reaches the device.
  const auto difference = std::move(*entry);
  differences_.erase(entry);
  return !difference.execute || execute_action(difference.action);
}

bool move_control::execute_action(const move_action& action) {
  const auto target = action.target;
  if (target == action_interpreter::sleep_set) {
    tq::clock::sleep_for(std::chrono::milliseconds(action.value));
    return true;
  }
  if (target == action_interpreter::custom_function_set) {
    return call_custom_function(action);
  }
  // Keeps a target such as the default -1 from becoming a huge index in the cast below.
  if (target < sensor_target || target > action_interpreter::custom_function_set) {
    return false;
  }
  const auto& set = device_.installed_set(static_cast<std::size_t>(target));
  // Target and type must fit together: a set_io for target 5 is refused even if the device has
  // that slot filled.
  switch (action.action_type) {
    case code(action_types::set_register):
      return (target == sensor_target || target == board_target) &&
             call_slot(set.set_register, action.address, action.start_bit, action.end_bit, action.value);
    case code(action_types::wait_register):
      return target == sensor_target && call_slot(set.wait_register, action.address, action.start_bit, action.end_bit,
                                                  action.value, action.timeout);
    case code(action_types::i2c_write):
      return std::ranges::find(i2c_targets, target) != i2c_targets.end() &&
             call_slot(set.i2c_write, action.slave_address, action.address, action.address_width, action.value,
                       action.value_width, action.i2c_option);
    case code(action_types::set_io):
      return target == board_target && call_slot(set.set_io, action.address, action.io_state);
    default:
      return false;
  }
}

bool move_control::call_custom_function(const move_action& action) const {
  const auto& plain = device_.custom_functions();
  // A plain function wins over one with parameters of the same name, and the recorded parameters
  // are then not passed. If its slot is empty the answer is false, without a look at the other
  // map.
  if (const auto function = plain.find(action.function_name); function != plain.end()) {
    return call_slot(function->second);
  }
  const auto& with_params = device_.custom_functions_with_params();
  if (const auto function = with_params.find(action.function_name); function != with_params.end()) {
    // The call works on a copy, so the recorded action stays unchanged.
    auto parameters = action.parameters;
    return function->second && action_interpreter::invoke_custom_function_with_params(function->second, parameters);
  }
  return false;
}

}  // namespace tessera
