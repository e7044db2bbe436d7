#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <msgpack.hpp>

#include "config/action_keys.h"
#include "config/bundle/stream_read_callable.h"
#include "config/handoff_entry.h"
#include "device/callable_set.h"
#include "tq720.h"

namespace tessera {

// Action types of an action map's key 16.
enum class action_types : std::int32_t {
  i2c_write = 4,
  sleep = 5,
  set_register = 6,
  set_io = 7,
  set_io_direction = 8,
  custom_function = 11,
  enable_sequence_player = 12,
  record_sequence = 13,
  set_sequence_pattern = 14,
  wait_register = 15,
};

// Runs register actions through the callables its owner installed: ten
// callable sets indexed by action target, and two maps of named custom
// functions. It owns no device and no lock; the owner serialises use.
// Values of the wrong msgpack kind or range raise msgpack's type error,
// which is not caught: the actions before it have taken effect.
class action_interpreter {
 public:
  static constexpr std::size_t set_count = 10;
  using callable_sets = std::array<callable_set, set_count>;
  static constexpr std::int32_t sleep_set = 8;
  static constexpr std::int32_t custom_function_set = 9;

  // Copies every slot, so empty slots of `set` clear the target's slots.
  void install_set(std::size_t target, const callable_set& set);
  const callable_set& installed_set(std::size_t target) const { return sets_.at(target); }

  const custom_function_map& custom_functions() const { return custom_functions_; }
  const custom_function_with_params_map& custom_functions_with_params() const { return custom_functions_with_params_; }
  void replace_custom_functions(custom_function_map functions) { custom_functions_ = std::move(functions); }
  void replace_custom_functions_with_params(custom_function_with_params_map functions) {
    custom_functions_with_params_ = std::move(functions);
  }

  // Runs an action list (a msgpack array of action maps) in order; the first
  // failing action ends the run with its error record.
  bool run_actions(const msgpack::object& actions, tq720_error_details_t* error) const;

  // Runs handoff entries on one set: 1-byte register writes through its
  // set_register_bytes slot, and sleeps on the calling thread.
  bool run_handoff_entries(const std::vector<handoff_entry>& entries, std::uint32_t target,
                           tq720_error_details_t* error) const;

  // Reads a sequence record through `reader` and runs its action list (key
  // 1; with repeated key 1 every list runs and the last decides). Without
  // key 1: code 0 "could not find sequence in stream" and false.
  bool run_sequence_from_stream(stream_read_callable reader, tq720_error_details_t* error) const;

  // Moves the list into the call; the caller's list is empty afterwards.
  static bool invoke_custom_function_with_params(const custom_function_with_params& callable,
                                                 parameter_list& parameters);

 private:
  using handler = bool (action_interpreter::*)(const msgpack::object&, tq720_error_details_t*) const;

  bool run_action(const msgpack::object& action, tq720_error_details_t* error) const;
  bool i2c_write(const msgpack::object& action, tq720_error_details_t* error) const;
  bool sleep(const msgpack::object& action, tq720_error_details_t* error) const;
  bool set_register(const msgpack::object& action, tq720_error_details_t* error) const;
  bool set_io(const msgpack::object& action, tq720_error_details_t* error) const;
  bool set_io_direction(const msgpack::object& action, tq720_error_details_t* error) const;
  bool custom_function_call(const msgpack::object& action, tq720_error_details_t* error) const;
  bool enable_sequence_player(const msgpack::object& action, tq720_error_details_t* error) const;
  bool record_sequence(const msgpack::object& action, tq720_error_details_t* error) const;
  bool set_sequence_pattern(const msgpack::object& action, tq720_error_details_t* error) const;
  bool wait_register(const msgpack::object& action, tq720_error_details_t* error) const;

  static const std::array<handler, 16> handlers_;

  callable_sets sets_{};
  custom_function_map custom_functions_;
  custom_function_with_params_map custom_functions_with_params_;
};

}  // namespace tessera
