/*
 * Executes camera actions stored as msgpack maps by calling the functions installed for their
 * target. run_actions goes through an array and stops at the first failure; run_action finds the
 * type and picks the handler from handlers_. A handler first gathers its keys into local variables
 * with read_keys, then mostly goes through call_slot, which does the call and reports the outcome.
 * run_sequence_from_stream feeds the same path from a stored record, while run_handoff_entries
 * handles already decoded entries on its own. Every step answers with a bool and describes
 * failures in the error record.
 */
#include "device/action_interpreter.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <span>
#include <utility>

#include <tq/clock.h>

#include "config/record_keys.h"
#include "config/records/error_record.h"
#include "config/records/value_readers.h"
#include "config/sequence_file.h"

namespace tessera {
namespace {

namespace keys = record_keys::sequence::action_keys;

// Sentinel of the required values of enable_sequence_player and
// record_sequence: a stored 65535 counts as absent.
constexpr std::int32_t absent_value = 65535;

// The two messages call_slot chooses from: not_defined goes with code -4, failed with -2.
struct action_texts {
  const char* not_defined;
  const char* failed;
};

constexpr action_texts i2c_write_texts{"i2c_write callable is not defined", "i2c_write failed"};
constexpr action_texts set_register_texts{"set_register callable is not defined", "set_register failed"};
constexpr action_texts set_io_texts{"set_io callable is not defined", "set_io failed"};
constexpr action_texts set_io_direction_texts{"set_io_direction callable is not defined", "set_io_direction failed"};
constexpr action_texts enable_player_texts{"enable_sequence_player callable is not defined",
                                           "enable_sequence_player failed"};
constexpr action_texts record_sequence_texts{"record_sequence callable is not defined", "record_sequence failed"};
constexpr action_texts pattern_texts{"set_sequence_pattern callable is not defined", "set_sequence_pattern failed"};
constexpr action_texts wait_register_texts{"wait_register callable is not defined", "wait_register failed"};
constexpr const char* invalid_type = "invalid action type";
constexpr const char* custom_override_failed = "custom_fucntion callable is not defined";
constexpr const char* custom_failed = "custom function failed";

// The caller must have checked that the object is a map, because via is a union. The span points
// into the object's own memory and is valid only as long as that is.
std::span<const msgpack::object_kv> entries_of(const msgpack::object& map) {
  return {map.via.map.ptr, map.via.map.size};
}

// Hands every entry of an action map, with its checked key, to `read`.
// False with -3 when the action is no map.
template <typename Read>
bool read_keys(const msgpack::object& action, tq720_error_details_t* error, Read read) {
  if (action.type != msgpack::type::MAP) {
    return fail(error, -3, error_text::parse_failed);
  }
  for (const auto& entry : entries_of(action)) {
    // Entries arrive in stored order, so for handlers that simply assign, the last of several
    // equal keys wins. Keys a handler does not know fall through its switch without an error.
    read(to_action_key(read_key(entry.key)), entry.val);
  }
  return true;
}

std::int32_t read_target(const msgpack::object& value) { return to_action_target(value.as<std::int32_t>()); }

// Calls one slot of the action's set: -4 when there is no set or the slot is
// empty, -2 when the callable answers false.
template <typename Slot, typename... Args>
bool call_slot(const callable_set* set, Slot callable_set::*slot, const action_texts& texts,
               tq720_error_details_t* error, Args&&... arguments) {
  // The null check has to come first, since looking at the slot dereferences the set.
  if (set == nullptr || !(set->*slot)) {
    return fail(error, -4, texts.not_defined);
  }
  if (!(set->*slot)(std::forward<Args>(arguments)...)) {
    return fail(error, -2, texts.failed);
  }
  return succeed(error);
}

// Float seconds to whole milliseconds, truncated toward zero; NaN and
// negative give 0, and the count saturates at the largest 32-bit value.
std::int32_t to_milliseconds(float seconds) noexcept {
  const float product = seconds * 1000.0f;
  // NaN needs its own test: it compares false with everything and would reach the cast below,
  // where converting it is undefined.
  if (std::isnan(product) || product <= 0.0f) {
    return 0;
  }
  constexpr auto largest = std::numeric_limits<std::int32_t>::max();
  // As a float the limit rounds up to 2147483648, so >= also catches the one value that no longer
  // fits; the next smaller float can be cast. For example, 0.0019 seconds become 1.9 and then 1.
  return product >= static_cast<float>(largest) ? largest : static_cast<std::int32_t>(product);
}

// The set of a checked target; none for -1 (no key 17 or a value outside
// 0 to 9), so such an action touches no set.
const callable_set* find_set(const action_interpreter::callable_sets& sets, std::int32_t target) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return target < 0 || static_cast<std::size_t>(target) >= sets.size() ? nullptr
                                                                        : &sets[static_cast<std::size_t>(target)];
}

// set_io and set_io_direction read the same keys and differ in their slot.
template <typename Slot>
bool io_action(const action_interpreter::callable_sets& sets, const msgpack::object& action,
               Slot callable_set::*slot, const action_texts& texts, tq720_error_details_t* error) {
  // A key that is missing leaves its starting value: address and value go out as 0, while the
  // target of -1 finds no set and ends in -4.
  std::int32_t target = -1;
  std::uint32_t address = 0;
  std::uint8_t value = 0;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::address: address = entry.as<std::uint32_t>(); break;
      case keys::value: value = entry.as<std::uint8_t>(); break;
      default: break;
    }
  });
  // When reading fails the call is skipped, and the -3 that read_keys stored remains the reported
  // error.
  return read && call_slot(find_set(sets, target), slot, texts, error, address, value);
}

// Lists the wanted name next to the names in both maps on standard error, so that a mismatch in
// spelling shows up.
void print_unmatched(const std::string& name, const custom_function_map& plain,
                     const custom_function_with_params_map& with_params) {
  std::cerr << "custom function name is:" << name << '\n';
  std::cerr << "registered function map is:[ ";
  for (const auto& entry : plain) {
    std::cerr << entry.first << ", ";
  }
  std::cerr << "]\n";
  std::cerr << "registered function map with params is:[ ";
  for (const auto& entry : with_params) {
    std::cerr << entry.first << ", ";
  }
  std::cerr << "]\n";
}

}  // namespace

// The index is the action type number, so a handler has to stand at exactly its type's position.
// Null marks numbers without a handler, which run_action rejects. run_action indexes without a
// bounds check and relies on to_action_type giving nothing above 15.
const std::array<action_interpreter::handler, 16> action_interpreter::handlers_{
    nullptr,                                        // 0
    nullptr,                                        // 1
    nullptr,                                        // 2
    nullptr,                                        // 3
    &action_interpreter::i2c_write,                 // 4
    &action_interpreter::sleep,                     // 5
    &action_interpreter::set_register,              // 6
    &action_interpreter::set_io,                    // 7
    &action_interpreter::set_io_direction,          // 8
    nullptr,                                        // 9
    nullptr,                                        // 10
    &action_interpreter::custom_function_call,      // 11
    &action_interpreter::enable_sequence_player,    // 12
    &action_interpreter::record_sequence,           // 13
    &action_interpreter::set_sequence_pattern,      // 14
    &action_interpreter::wait_register,             // 15
};

// Replaces the whole set of that target, including slots the new one leaves empty; at() throws
// std::out_of_range for a target beyond the array.
void action_interpreter::install_set(std::size_t target, const callable_set& set) { sets_.at(target) = set; }

// Runs the actions in stored order. A failure ends the run with that action's error, and the
// effects of the actions before it remain. An empty array succeeds.
bool action_interpreter::run_actions(const msgpack::object& actions, tq720_error_details_t* error) const {
  if (actions.type != msgpack::type::ARRAY) {
    return fail(error, -3, error_text::parse_failed);
  }
  for (const auto& action : std::span(actions.via.array.ptr, actions.via.array.size)) {
    if (!run_action(action, error)) {
      return false;
    }
  }
  return succeed(error);
}

bool action_interpreter::run_action(const msgpack::object& action, tq720_error_details_t* error) const {
  if (action.type != msgpack::type::MAP) {
    return fail(error, -3, error_text::parse_failed);
  }
  std::int32_t type = -1;
  // The type may stand anywhere in the map, so it is looked up before a handler reads the other
  // keys.
  for (const auto& entry : entries_of(action)) {
    if (to_action_key(read_key(entry.key)) == keys::type) {
      type = to_action_type(entry.val.as<std::int32_t>());
      // Only a valid type ends the search: if a type entry gives -1, a later one can still decide.
      if (type != -1) {
        break;
      }
    }
  }
  // A missing or invalid type and a number with an empty place, such as 9, both end as null and
  // get the same -1.
  const auto handle = type < 0 ? nullptr : handlers_[static_cast<std::size_t>(type)];
  if (handle == nullptr) {
    return fail(error, -1, invalid_type);
  }
  return (this->*handle)(action, error);
}

bool action_interpreter::i2c_write(const msgpack::object& action, tq720_error_details_t* error) const {
  std::int32_t target = -1;
  // What the map leaves out is passed on as 0. With these narrow types as<> throws
  // msgpack::type_error for a number that does not fit, rather than cutting it.
  std::uint8_t slave = 0, address_size = 0, value_size = 0;
  std::uint32_t address = 0, value = 0;
  std::int8_t bus = 0;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::slave: slave = entry.as<std::uint8_t>(); break;
      case keys::address: address = entry.as<std::uint32_t>(); break;
      case keys::address_size: address_size = entry.as<std::uint8_t>(); break;
      case keys::value: value = entry.as<std::uint32_t>(); break;
      case keys::value_size: value_size = entry.as<std::uint8_t>(); break;
      case keys::bus: bus = entry.as<std::int8_t>(); break;
      default: break;
    }
  });
  // The arguments follow the parameter order of the slot, with each size right after the number it
  // belongs to.
  return read && call_slot(find_set(sets_, target), &callable_set::i2c_write, i2c_write_texts, error, slave,
                           address, address_size, value, value_size, bus);
}

// Needs no target: the override, if there is one, comes from the fixed set sleep_set. A stored
// value of 0.25 seconds becomes 250 ms.
bool action_interpreter::sleep(const msgpack::object& action, tq720_error_details_t* error) const {
  float seconds = 0.0f;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    if (key == keys::value) {
      seconds = entry.as<float>();
    }
  });
  if (!read) {
    return false;
  }
  const auto milliseconds = to_milliseconds(seconds);
  const auto& override_sleep = sets_[sleep_set].sleep;
  // An override is called even for 0 ms, whereas the library clock is left alone below 1 ms.
  // Without a value key the action therefore succeeds at once if no override is installed.
  if (override_sleep) {
    if (!override_sleep(milliseconds)) {
      // An override that answers false is reported with -4 here, not with the -2 that call_slot
      // uses.
      return fail(error, -4, "sleep callable is not defined");
    }
  } else if (milliseconds >= 1) {
    tq::clock::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  return succeed(error);
}

bool action_interpreter::set_register(const msgpack::object& action, tq720_error_details_t* error) const {
  std::int32_t target = -1;
  std::uint32_t address = 0, value = 0;
  std::uint8_t lsb = 0, msb = 0;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::address: address = entry.as<std::uint32_t>(); break;
      case keys::value: value = entry.as<std::uint32_t>(); break;
      case keys::lsb: lsb = entry.as<std::uint8_t>(); break;
      case keys::msb: msb = entry.as<std::uint8_t>(); break;
      default: break;
    }
  });
  // The slot takes the bit range between address and value, and the range is handed on unchecked.
  return read && call_slot(find_set(sets_, target), &callable_set::set_register, set_register_texts, error,
                           address, lsb, msb, value);
}

bool action_interpreter::set_io(const msgpack::object& action, tq720_error_details_t* error) const {
  return io_action(sets_, action, &callable_set::set_io, set_io_texts, error);
}

bool action_interpreter::set_io_direction(const msgpack::object& action, tq720_error_details_t* error) const {
  return io_action(sets_, action, &callable_set::set_io_direction, set_io_direction_texts, error);
}

bool action_interpreter::enable_sequence_player(const msgpack::object& action,
                                                tq720_error_details_t* error) const {
  std::int32_t target = -1;
  // Starts at the sentinel, so a missing key and a stored 65535 look the same afterwards.
  std::int32_t enable = absent_value;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::enable: enable = entry.as<std::int32_t>(); break;
      default: break;
    }
  });
  // Checked before the set is looked up, so an incomplete action gives -3 even when its target has
  // no callable.
  if (!read || enable == absent_value) {
    return fail(error, -3, error_text::parse_failed);
  }
  // Any number other than 0 and the sentinel counts as true: 0 disables, 1 and 2 enable.
  return call_slot(find_set(sets_, target), &callable_set::enable_sequence_player, enable_player_texts, error,
                   enable != 0);
}

bool action_interpreter::record_sequence(const msgpack::object& action, tq720_error_details_t* error) const {
  std::int32_t target = -1;
  std::int32_t value = absent_value;
  std::int32_t enable = absent_value;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::value: value = entry.as<std::int32_t>(); break;
      case keys::enable: enable = entry.as<std::int32_t>(); break;
      default: break;
    }
  });
  // Both keys are required. The value itself can therefore never be 65535 when it reaches the
  // callable.
  if (!read || value == absent_value || enable == absent_value) {
    return fail(error, -3, error_text::parse_failed);
  }
  return call_slot(find_set(sets_, target), &callable_set::record_sequence, record_sequence_texts, error, value,
                   enable != 0);
}

bool action_interpreter::set_sequence_pattern(const msgpack::object& action,
                                              tq720_error_details_t* error) const {
  std::int32_t target = -1;
  std::vector<std::int32_t> pattern;
  bool pattern_is_array = true;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::pattern:
        // Once an entry for the pattern is no array the flag stays false, and a later array does
        // not mend it. Testing the type first also turns the wrong kind of value into -3 instead
        // of an exception from as<>.
        pattern_is_array = pattern_is_array && entry.type == msgpack::type::ARRAY;
        if (pattern_is_array) {
          pattern = entry.as<std::vector<std::int32_t>>();
        }
        break;
      default: break;
    }
  });
  // An empty array is refused in the same way as a missing pattern.
  if (!read || !pattern_is_array || pattern.empty()) {
    return fail(error, -3, error_text::parse_failed);
  }
  return call_slot(find_set(sets_, target), &callable_set::set_sequence_pattern, pattern_texts, error,
                   std::move(pattern));
}

// Reads the same keys as set_register plus a timeout. The float goes to the callable as stored,
// with no conversion to milliseconds, and is 0 when absent; the waiting is left to the callable.
bool action_interpreter::wait_register(const msgpack::object& action, tq720_error_details_t* error) const {
  std::int32_t target = -1;
  std::uint32_t address = 0, value = 0;
  std::uint8_t lsb = 0, msb = 0;
  float timeout = 0.0f;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    switch (key) {
      case keys::target: target = read_target(entry); break;
      case keys::address: address = entry.as<std::uint32_t>(); break;
      case keys::value: value = entry.as<std::uint32_t>(); break;
      case keys::lsb: lsb = entry.as<std::uint8_t>(); break;
      case keys::msb: msb = entry.as<std::uint8_t>(); break;
      case keys::timeout: timeout = entry.as<float>(); break;
      default: break;
    }
  });
  return read && call_slot(find_set(sets_, target), &callable_set::wait_register, wait_register_texts, error,
                           address, lsb, msb, value, timeout);
}

// Looks the name up in two maps, functions without and with parameters. A name found in both runs
// both, the plain one first, and a failure of the first keeps the second from running. An override
// in the set custom_function_set takes the place of the registered function, but only for names
// that are registered.
bool action_interpreter::custom_function_call(const msgpack::object& action, tq720_error_details_t* error) const {
  std::string name;
  parameter_list parameters;
  bool name_is_text = true;
  const bool read = read_keys(action, error, [&](std::int32_t key, const msgpack::object& entry) {
    if (key == keys::function_name) {
      // As with the pattern, one entry that is no string spoils the action for good, and checking
      // first avoids the exception of as<>.
      name_is_text = name_is_text && entry.type == msgpack::type::STR;
      if (name_is_text) {
        name = entry.as<std::string>();
      }
    } else if (key == keys::parameters && entry.type == msgpack::type::ARRAY) {
      // Parameters that are not an array are passed over, so the function then runs with an empty
      // list.
      parameters = entry.as<parameter_list>();
    }
  });
  if (!read || !name_is_text) {
    return fail(error, -3, error_text::parse_failed);
  }
  const auto plain = custom_functions_.find(name);
  const auto with_params = custom_functions_with_params_.find(name);
  // Only a name missing from both maps is an error; a match in one is enough.
  if (plain == custom_functions_.end() && with_params == custom_functions_with_params_.end()) {
    print_unmatched(name, custom_functions_, custom_functions_with_params_);
    return fail(error, -4, "unmatched custom function callable");
  }
  const auto& overrides = sets_[custom_function_set];
  if (plain != custom_functions_.end()) {
    // The override gets the name so that one callable can serve all functions. Its false gives -4,
    // while false from a registered function gives -2.
    if (overrides.custom_function) {
      if (!overrides.custom_function(name)) {
        return fail(error, -4, custom_override_failed);
      }
    } else if (!plain->second()) {
      return fail(error, -2, custom_failed);
    }
  }
  if (with_params != custom_functions_with_params_.end()) {
    if (overrides.custom_function_with_params) {
      if (!overrides.custom_function_with_params(name, parameters)) {
        return fail(error, -4, custom_override_failed);
      }
    } else {
      // The call moves out of the list it is given, so it works on a copy.
      auto copy = parameters;
      if (!invoke_custom_function_with_params(with_params->second, copy)) {
        return fail(error, -2, custom_failed);
      }
    }
  }
  return succeed(error);
}

// Plays the entries in order on one target and stops at the first failed write. Entries of a kind
// other than a write or a sleep are skipped.
bool action_interpreter::run_handoff_entries(const std::vector<handoff_entry>& entries, std::uint32_t target,
                                             tq720_error_details_t* error) const {
  // The target is unsigned, so the upper bound is the only check it needs.
  const auto* set = target < set_count ? &sets_[target] : nullptr;
  // Tested once before the loop, so a missing callable gives -4 even when there are no entries and
  // no entry is played halfway.
  if (set == nullptr || !set->set_register_bytes) {
    return fail(error, -4, "set_register_bytes callable is not defined");
  }
  for (const auto& entry : entries) {
    if (entry.kind == static_cast<std::uint8_t>(handoff_kind::register_write)) {
      // One byte: the lowest of the value field.
      const auto byte = static_cast<std::uint8_t>(entry.value);
      // A value of 0x1234 sends 0x34. The pointer refers to a local variable of this pass, so it
      // is valid only during the call.
      if (!set->set_register_bytes(entry.first_value, &byte, 1)) {
        return fail(error, -2, set_register_texts.failed);
      }
    } else if (entry.kind == static_cast<std::uint8_t>(handoff_kind::sleep)) {
      // For this kind first_value is a time in microseconds: 1500 waits 1.5 ms. The wait goes
      // straight to the library clock and does not ask the override that the sleep action uses.
      tq::clock::sleep_for(std::chrono::microseconds(entry.first_value));
    }
  }
  // Success leaves the error record as the caller passed it.
  return true;
}

bool action_interpreter::run_sequence_from_stream(stream_read_callable reader, tq720_error_details_t* error) const {
  // Owns the memory that root and the actions point into, so it has to live until the last action
  // has run.
  msgpack::object_handle record;
  if (!read_stored_record(std::move(reader), record, error)) {
    return false;
  }
  const auto& root = record.get();
  if (root.type != msgpack::type::MAP) {
    return fail(error, -3, error_text::parse_failed);
  }
  // Set in advance for a map without the actions key. That case returns false with code 0 and this
  // text, so a caller has to go by the result, not by the code; once the key is found, run_actions
  // reports instead.
  set_error(error, 0, "could not find sequence in stream");
  bool result = false;
  for (const auto& entry : entries_of(root)) {
    if (to_action_key(read_key(entry.key)) == record_keys::sequence::actions) {
      // The loop goes on after a match, so a repeated key runs its actions too and the last run
      // decides the result.
      result = run_actions(entry.val, error);
    }
  }
  return result;
}

bool action_interpreter::invoke_custom_function_with_params(const custom_function_with_params& callable,
                                                            parameter_list& parameters) {
  // The caller's list may be emptied by this and should not be relied on afterwards.
  return callable(std::move(parameters));
}

}  // namespace tessera
