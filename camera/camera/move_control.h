#pragma once

// The sequence work of one configuration move: both start sequences run
// through an interpreter of its own whose callables record instead of
// sending, the recordings are compared, and the replay of the target
// sequence forwards only the differing actions to the device's interpreter.
// One object per move; it is used from one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/move_action.h"
#include "config/bundle/stream_read_callable.h"
#include "device/action_interpreter.h"
#include "device/callable_set.h"

namespace tessera {

// A target action and whether the move must send it to the device.
struct move_difference {
  move_action action;
  bool execute = false;

  bool operator==(const move_difference&) const = default;
};

class move_control {
 public:
  // A move rewrites fewer than this many actions.
  static constexpr std::size_t difference_limit = 30;

  // `device` is the interpreter bound to the module's registers; it must
  // outlive this object.
  explicit move_control(const action_interpreter& device);
  virtual ~move_control() = default;
  move_control(const move_control&) = delete;
  move_control& operator=(const move_control&) = delete;

  // Records both sequences and builds `differences`: every target action in
  // order, marked to execute unless it matches a not yet matched current
  // action (custom-function calls always execute). Answers the target run's
  // result; a failed run is logged at error level.
  virtual bool load_and_compare(stream_read_callable current, stream_read_callable target);
  // True when fewer than `difference_limit` differences are to execute.
  virtual bool is_small_difference() const;
  // False when two executed sensor register writes share address and bit range.
  virtual bool has_unique_register_changes() const;
  // Runs the target sequence again; each action replays against
  // `differences`, so only the marked ones reach the device.
  virtual bool run_target_sequence(stream_read_callable target);
  // The names the sequences may call; the functions themselves are not run
  // by the own interpreter, only by `execute_action` on the device's.
  virtual void set_custom_functions(const custom_function_map& functions);
  virtual void set_custom_functions_with_params(const custom_function_with_params_map& functions);
  // Appends to `recorded`; always true.
  virtual bool record_action(const move_action& action);
  // Consumes the first entry of `differences` equal to `action`, executing
  // it when marked; false when there is none.
  virtual bool replay_action(const move_action& action);
  // Runs one action on the device's interpreter (sleeps on the project
  // clock); false for a target or type the device cannot take.
  virtual bool execute_action(const move_action& action);

  const std::vector<move_action>& recorded() const { return recorded_; }
  const std::vector<move_difference>& differences() const { return differences_; }

 private:
  void bind_recorders();
  // Where a recorder's action goes: recorded while comparing, replayed once
  // `differences` is built.
  bool take(const move_action& action);
  void build_differences(std::vector<move_action> current, const std::vector<move_action>& target);
  bool call_custom_function(const move_action& action) const;

  const action_interpreter& device_;
  action_interpreter interpreter_;
  std::vector<move_action> recorded_;
  std::vector<move_difference> differences_;
};

}  // namespace tessera
