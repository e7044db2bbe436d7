/*
 * Runs a packed sequence through the library's interpreter with callables that append to a list
 * instead of reaching a device. A set of callables is installed for each register target, one for
 * sleeping, and the two maps of custom functions replace the interpreter's own. The callables all
 * share one vector through the recorder, so the list keeps the order in which the interpreter
 * calls them.
 */
#include "sequence_recording.h"

#include <bit>

#include "config/bundle/stream_read_callable.h"
#include "device/action_interpreter.h"
#include "source_error.h"

namespace bundlegen {
namespace {

// Targets 0 to 7 carry register actions; 8 sleeps and 9 custom functions.
constexpr std::int32_t register_targets = 8;

// The callables handed out capture this, so the recorder and the vector it refers to must outlive
// the interpreter that holds them.
class recorder {
 public:
  explicit recorder(std::vector<recorded_action>& actions) : actions_(actions) {}

  tessera::callable_set register_set(std::int32_t target) const {
    tessera::callable_set set;
    set.set_io_direction = [this, target](std::uint32_t address, std::uint8_t direction) {
      return note("set_io_direction", target, {address, direction});
    };
    set.set_io = [this, target](std::uint32_t address, std::uint8_t value) {
      return note("set_io", target, {address, value});
    };
    set.i2c_write = [this, target](std::uint8_t slave, std::uint32_t address, std::uint8_t address_size,
                                   std::uint32_t value, std::uint8_t value_size, std::int8_t bus) {
      // The cast sign-extends the bus: -1 is recorded as 0xFFFFFFFFFFFFFFFF. List initialisation
      // would reject the signed value without it.
      return note("i2c_write", target,
                  {slave, address, address_size, value, value_size, static_cast<std::uint64_t>(bus)});
    };
    set.set_register = [this, target](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t value) {
      return note("set_register", target, {address, lsb, msb, value});
    };
    set.set_register_bytes = [this, target](std::uint32_t address, const std::uint8_t* data, std::uint64_t count) {
      // The address comes first, then one operand per byte: address 0x100 with bytes 1 and 2 gives
      // {0x100, 1, 2}. Copying them keeps the record independent of the caller's buffer.
      std::vector<std::uint64_t> operands{address};
      operands.insert(operands.end(), data, data + count);
      return note("set_register_bytes", target, std::move(operands));
    };
    set.enable_sequence_player = [this, target](bool enable) {
      return note("enable_sequence_player", target, {enable});
    };
    set.record_sequence = [this, target](std::int32_t value, bool enable) {
      return note("record_sequence", target, {static_cast<std::uint64_t>(value), enable});
    };
    set.set_sequence_pattern = [this, target](std::vector<std::int32_t> pattern) {
      return note("set_sequence_pattern", target, {pattern.begin(), pattern.end()});
    };
    set.wait_register = [this, target](std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                       std::uint32_t expected, float timeout_seconds) {
      // The timeout is kept by its bits, so a comparison of two recordings is exact: 0.5 is stored
      // as 0x3F000000.
      return note("wait_register", target,
                  {address, lsb, msb, expected, std::bit_cast<std::uint32_t>(timeout_seconds)});
    };
    return set;
  }

  tessera::callable_set sleep_set() const {
    tessera::callable_set set;
    // Only the duration is noted; nothing waits, so a recording takes no longer for the sleeps in
    // it.
    set.sleep = [this](std::int32_t milliseconds) {
      return note("sleep", tessera::action_interpreter::sleep_set, {static_cast<std::uint64_t>(milliseconds)});
    };
    return set;
  }

  tessera::custom_function_map custom_functions() const {
    tessera::custom_function_map functions;
    for (const auto name : camera_custom_functions) {
      functions.emplace(name, [this, name] { return note_function({std::string(name)}); });
    }
    return functions;
  }

  tessera::custom_function_with_params_map custom_functions_with_params() const {
    const std::string name(camera_custom_function_with_params);
    return {{name, [this, name](tessera::parameter_list parameters) {
               // Puts the function's name ahead of its parameters, so names[0] is the name for
               // both kinds of custom function.
               parameters.insert(parameters.begin(), name);
               return note_function(std::move(parameters));
             }}};
  }

 private:
  // Const although it appends, since the vector is held by reference. Returning true reports
  // success to the interpreter.
  bool note(std::string type, std::int32_t target, std::vector<std::uint64_t> operands) const {
    actions_.push_back({std::move(type), target, std::move(operands), {}});
    return true;
  }
  bool note_function(std::vector<std::string> names) const {
    actions_.push_back({"custom_function", tessera::action_interpreter::custom_function_set, {}, std::move(names)});
    return true;
  }

  std::vector<recorded_action>& actions_;
};

}  // namespace

std::vector<recorded_action> record_actions(const json_file& file, const bytes& record) {
  std::vector<recorded_action> actions;
  // Declared before the interpreter and so destroyed after it, which keeps the captured this valid
  // for as long as the callables exist.
  const recorder recording(actions);
  tessera::action_interpreter interpreter;
  for (std::int32_t target = 0; target < register_targets; ++target) {
    interpreter.install_set(static_cast<std::size_t>(target), recording.register_set(target));
  }
  interpreter.install_set(tessera::action_interpreter::sleep_set, recording.sleep_set());
  interpreter.replace_custom_functions(recording.custom_functions());
  interpreter.replace_custom_functions_with_params(recording.custom_functions_with_params());
  tq720_error_details_t error{};
  // On failure the actions recorded so far are dropped with the exception, so a caller gets the
  // list of a complete run or none.
  if (!interpreter.run_sequence_from_stream(tessera::memory_block_source(record), &error)) {
    throw source_error(file.name, "actions", std::string("do not run: ") + error.message);
  }
  return actions;
}

}  // namespace bundlegen
