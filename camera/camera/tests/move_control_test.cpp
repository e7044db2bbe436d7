// The sequence work of a configuration move over recording callables: the
// device interpreter journals what reaches it, the sequences are built here.
#include "camera/move_control.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tq/clock.h>

#include "action_lists.h"
#include "recording_callables.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using namespace testing;  // NOLINT: the action-list vocabulary
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Target 1 is the default because most tests write sensor registers; passing 3 gives a board
// register instead, which the uniqueness check treats differently. The address is signed, so a
// test can also pass -1 to make the run fail.
action register_write(std::int64_t address, std::int64_t lsb, std::int64_t msb, std::int64_t value,
                      std::int64_t target = 1) {
  return {{key::type, type::set_register},
          {key::target, target},
          {key::address, address},
          {key::lsb, lsb},
          {key::msb, msb},
          {key::value, value}};
}

action i2c_write(std::int64_t target) {
  return {{key::type, type::i2c_write}, {key::target, target},  {key::slave, std::int64_t{0x50}},
          {key::address, 0x10},         {key::address_size, 2}, {key::value, 0xAB},
          {key::value_size, 1},         {key::bus, 1}};
}

// The parameters key is left out altogether for an empty list, so a call without parameters
// differs from one with them in its keys, not just in an empty value.
action custom_call(std::string name, std::vector<std::string> parameters = {}) {
  action call{{key::type, type::custom_function}, {key::function_name, std::move(name)}};
  if (!parameters.empty()) call.push_back({key::parameters, std::move(parameters)});
  return call;
}

// Packs all actions into one entry with the number 1, so their order in the vector is the order in
// which the move meets them. An empty vector is accepted and serves as a current sequence with
// nothing to match.
bytes sequence(const std::vector<action>& actions) { return sequence_record({{1, pack_actions(actions)}}); }

// The action the move is expected to record for register_write with the same values. The target
// comes first here but last there, so take care when pairing the two.
move_action moved_register(std::int32_t target, std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                           std::uint32_t value) {
  auto action = make_move_action(target, 6, address, value);
  action.start_bit = lsb;
  action.end_bit = msb;
  return action;
}

// The recording of the wait_register action below.
move_action moved_wait() {
  auto action = make_move_action(1, 15, 0x3002, 3);
  action.start_bit = 1;
  action.end_bit = 2;
  // The sequence gives the timeout as the double 0.5 and the move keeps a float; 0.5 is exact in
  // both, so comparing for equality holds.
  action.timeout = 0.5f;
  return action;
}

move_action moved_io() {
  // The value of a set_io action is expected in io_state, not in the value field, so 4 here is the
  // address alone.
  auto action = make_move_action(3, 7, 4);
  action.io_state = 1;
  return action;
}

// The recording of i2c_write(target).
move_action moved_i2c(std::int32_t target) {
  auto action = make_move_action(target, 4, 0x10, 0xAB);
  action.slave_address = 0x50;
  action.address_width = 2;
  action.value_width = 1;
  // The bus of the i2c_write action ends up in this field; both are 1 here.
  action.i2c_option = 1;
  return action;
}

move_action moved_custom(std::string name, std::vector<std::string> parameters = {}) {
  // Custom functions are recorded under target 9, whichever function is called. The first test
  // relies on this to pick out the actions that are executed even when both sequences agree.
  auto action = make_move_action(9, 11);
  action.function_name = std::move(name);
  action.parameters = std::move(parameters);
  return action;
}

// Runs a move_control against an interpreter whose calls all end in one journal, so a test can
// check what reached the device and in which order. A test normally calls compare() first, looks
// at the differences it leaves, and then calls replay(), which works from those differences.
class move_control_test : public ::testing::Test {
 protected:
  move_control_test() {
    device_calls_.install(device_);
    device_.replace_custom_functions(
        {{"patch_configuration", [this] { return note_custom("custom_function", "patch_configuration", {}); }}});
    device_.replace_custom_functions_with_params({{"set_spi_registers", [this](parameter_list parameters) {
                                                     return note_custom("custom_function_with_params",
                                                                        "set_spi_registers", std::move(parameters));
                                                   }}});
    // The custom functions must be replaced on the device before this point, since the move is
    // given what the device returns here. The other callables are installed after control_ was
    // built from device_, so the tests rely on the move seeing bindings made later.
    control_.set_custom_functions(device_.custom_functions());
    control_.set_custom_functions_with_params(device_.custom_functions_with_params());
  }

  // Journals a custom call in the same form as the other device calls and reports success, so a
  // replay goes on to the next action.
  bool note_custom(std::string slot, std::string name, parameter_list parameters) {
    device_calls_.journal.push_back(recorded_custom(std::move(slot), std::move(name), std::move(parameters)));
    return true;
  }

  // The order of the arguments matters: differences are listed for the actions of the target, and
  // the current sequence only decides which of them need executing.
  bool compare(const bytes& current, const bytes& target) {
    return control_.load_and_compare(memory_block_source(current), memory_block_source(target));
  }
  bool replay(const bytes& target) { return control_.run_target_sequence(memory_block_source(target)); }

  // Shortens the real time spent in waits on tq::clock. As the first member it is in force before
  // the others are built and until they are gone.
  tq::clock::scoped_scale fast_clock_{0.001};
  action_interpreter device_;
  recording_callables device_calls_;
  move_control control_{device_};
};

// Every recorder once: what it records, and that two equal sequences send
// only their custom-function calls to the device.
TEST_F(move_control_test, identical_sequences_execute_only_custom_functions) {
  const auto start = sequence({
      register_write(0x3000, 0, 7, 0x12),
      {{key::type, type::wait_register},
       {key::target, 1},
       {key::address, 0x3002},
       {key::lsb, 1},
       {key::msb, 2},
       {key::value, 3},
       {key::timeout, 0.5}},
      {{key::type, type::set_io}, {key::target, 3}, {key::address, 4}, {key::value, 1}},
      register_write(0x100, 0, 31, 5, 3),
      i2c_write(3),
      i2c_write(5),
      i2c_write(7),
      {{key::type, type::sleep}, {key::value, 0.01}},
      custom_call("patch_configuration"),
      custom_call("set_spi_registers", {"0", "0x12", "0x34"}),
  });
  // Same order as the sequence above. The sleep changes its unit on the way: 0.01 seconds is
  // recorded as the value 10, in milliseconds.
  const std::vector<move_action> actions{moved_register(1, 0x3000, 0, 7, 0x12),
                                         moved_wait(),
                                         moved_io(),
                                         moved_register(3, 0x100, 0, 31, 5),
                                         moved_i2c(3),
                                         moved_i2c(5),
                                         moved_i2c(7),
                                         make_move_action(8, 5, 0, 10),
                                         moved_custom("patch_configuration"),
                                         moved_custom("set_spi_registers", {"0", "0x12", "0x34"})};

  ASSERT_TRUE(compare(start, start));

  // Ten actions and not twenty, although a sequence of ten was passed for both sides.
  EXPECT_EQ(control_.recorded(), actions);
  std::vector<move_difference> expected;
  // The second field says whether the replay must execute the action. Matching actions stay in the
  // list with false, so the list covers the whole target.
  for (const auto& action : actions) expected.push_back({action, action.target == 9});
  EXPECT_EQ(control_.differences(), expected);
  EXPECT_TRUE(control_.is_small_difference());
  EXPECT_TRUE(control_.has_unique_register_changes());
  // Comparing only records: even the custom functions are not called until the replay.
  EXPECT_THAT(device_calls_.journal, IsEmpty());

  ASSERT_TRUE(replay(start));
  EXPECT_THAT(device_calls_.journal,
              ElementsAre(recorded_custom("custom_function", "patch_configuration"),
                          recorded_custom("custom_function_with_params", "set_spi_registers", {"0", "0x12", "0x34"})));
  // A completed replay uses up the differences, so another one needs a new comparison.
  EXPECT_THAT(control_.differences(), IsEmpty());
}

TEST_F(move_control_test, small_difference_means_fewer_than_thirty_executed_actions) {
  // The values lie on both sides of the limit. With 29 changes the list has 30 entries, because
  // the shared write to 0x2000 is listed too, yet the difference is still small: only executed
  // actions count. With 30 changes it no longer is.
  for (const auto& [changed, small] : {std::pair{0, true}, std::pair{29, true}, std::pair{30, false}}) {
    SCOPED_TRACE(changed);
    std::vector<action> current{register_write(0x2000, 0, 7, 1)};
    std::vector<action> target{register_write(0x2000, 0, 7, 1)};
    // Each pair gets an address of its own, so no write repeats another and every one of them
    // differs by value alone, 0 against 1.
    for (std::int64_t i = 0; i < changed; ++i) {
      current.push_back(register_write(0x3000 + i, 0, 7, 0));
      target.push_back(register_write(0x3000 + i, 0, 7, 1));
    }
    ASSERT_TRUE(compare(sequence(current), sequence(target)));
    EXPECT_EQ(control_.differences().size(), target.size());
    EXPECT_EQ(control_.is_small_difference(), small);
  }
}

TEST_F(move_control_test, an_executed_sensor_field_may_change_once) {
  struct row {
    const char* name;
    std::vector<action> current;
    std::vector<action> target;
    bool unique;
  };
  // A field is an address together with its bit range, and only executed writes count. In the
  // third row the write of 2 matches the current sequence, so just the write of 1 is executed and
  // the field changes once.
  const std::vector<row> rows{
      {"same address and bit range twice", {}, {register_write(0x10, 0, 3, 1), register_write(0x10, 0, 3, 2)}, false},
      {"one address, two bit ranges", {}, {register_write(0x10, 0, 3, 1), register_write(0x10, 4, 7, 2)}, true},
      {"the repeat matches the current sequence",
       {register_write(0x10, 0, 3, 2)},
       {register_write(0x10, 0, 3, 1), register_write(0x10, 0, 3, 2)},
       true},
      {"board registers are not sensor fields",
       {},
       {register_write(0x10, 0, 3, 1, 3), register_write(0x10, 0, 3, 2, 3)},
       true},
  };
  for (const auto& [name, current, target, unique] : rows) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(compare(sequence(current), sequence(target)));
    EXPECT_EQ(control_.has_unique_register_changes(), unique);
  }
}

TEST_F(move_control_test, a_double_occurrence_executes_the_second_time) {
  const auto twice = register_write(0x10, 0, 7, 5);
  const auto once = register_write(0x20, 0, 7, 6);
  // The current sequence below has the write to 0x10 once and this one has it twice. The first
  // occurrence is matched, the second is marked for execution although its value is the same.
  const auto target = sequence({twice, once, twice});

  ASSERT_TRUE(compare(sequence({twice, once}), target));
  EXPECT_THAT(control_.differences(), ElementsAre(move_difference{moved_register(1, 0x10, 0, 7, 5), false},
                                                  move_difference{moved_register(1, 0x20, 0, 7, 6), false},
                                                  move_difference{moved_register(1, 0x10, 0, 7, 5), true}));

  ASSERT_TRUE(replay(target));
  EXPECT_THAT(device_calls_.journal, ElementsAre(recorded("set_register", 1, {0x10, 0, 7, 5})));
  EXPECT_THAT(control_.differences(), IsEmpty());
}

TEST_F(move_control_test, a_failing_target_run_leaves_no_differences) {
  struct row {
    const char* name;
    action failing;
    const char* logged;
  };
  // Each row fails for a different cause, and the logged text tells them apart; the last one does
  // so through a negative address.
  const std::vector<row> rows{
      {"unknown custom function", custom_call("not_mapped"), "unmatched custom function callable"},
      {"action the move cannot record",
       {{key::type, type::set_io_direction}, {key::target, 3}, {key::address, 1}},
       "set_io_direction callable is not defined"},
      {"wrongly typed value", register_write(-1, 0, 7, 1), "runtime error has occurred"},
  };
  const auto current = sequence({register_write(0x10, 0, 7, 1)});
  for (const auto& [name, failing, logged] : rows) {
    SCOPED_TRACE(name);
    // A successful comparison first leaves a difference behind, so the empty list checked below
    // shows that the failing run cleared it.
    ASSERT_TRUE(compare(current, current));
    const testing::log_capture log;
    // The valid write ahead of the failing action gives the run something to record before it
    // fails; that must not remain either.
    EXPECT_FALSE(compare(current, sequence({register_write(0x10, 0, 7, 2), failing})));
    EXPECT_THAT(control_.differences(), IsEmpty());
    EXPECT_TRUE(log.contains(spdlog::level::err, logged));
  }
}

TEST_F(move_control_test, a_replay_stops_at_an_action_that_was_not_compared) {
  const auto current = sequence({register_write(0x10, 0, 7, 1)});
  ASSERT_TRUE(compare(current, sequence({register_write(0x10, 0, 7, 2), register_write(0x20, 0, 7, 2)})));
  const testing::log_capture log;

  // The first write agrees with the compared target and is sent; the second has address 0x30 where
  // 0x20 was compared. The replay fails there, but what was already sent stays sent.
  EXPECT_FALSE(replay(sequence({register_write(0x10, 0, 7, 2), register_write(0x30, 0, 7, 2)})));
  EXPECT_THAT(device_calls_.journal, ElementsAre(recorded("set_register", 1, {0x10, 0, 7, 2})));
  EXPECT_TRUE(log.contains(spdlog::level::err, "set_register failed"));
}

TEST_F(move_control_test, execute_action_takes_each_listed_target_and_type) {
  struct row {
    move_action action;
    bool result;
    std::vector<recorded_call> calls;
  };
  // Whether an action is accepted depends on target and type together: target 5 takes an I2C write
  // but refuses a register write, and target 1 the reverse. A refused action must leave the
  // journal empty. Target 8 sleeps for its value in milliseconds with either type listed.
  const std::vector<row> rows{
      {moved_register(1, 0x3000, 0, 7, 9), true, {recorded("set_register", 1, {0x3000, 0, 7, 9})}},
      {moved_wait(), true, {recorded("wait_register", 1, {0x3002, 1, 2, 3}, 0.5f)}},
      {moved_i2c(1), false, {}},
      {moved_i2c(3), true, {recorded("i2c_write", 3, {0x50, 0x10, 2, 0xAB, 1, 1})}},
      {moved_register(3, 0x100, 0, 31, 5), true, {recorded("set_register", 3, {0x100, 0, 31, 5})}},
      {moved_io(), true, {recorded("set_io", 3, {4, 1})}},
      {moved_i2c(5), true, {recorded("i2c_write", 5, {0x50, 0x10, 2, 0xAB, 1, 1})}},
      {moved_i2c(7), true, {recorded("i2c_write", 7, {0x50, 0x10, 2, 0xAB, 1, 1})}},
      {moved_register(5, 0x100, 0, 31, 5), false, {}},
      {moved_i2c(2), false, {}},
      {moved_register(0, 0x100, 0, 31, 5), false, {}},
      {moved_register(10, 0x100, 0, 31, 5), false, {}},
      {moved_register(-1, 0x100, 0, 31, 5), false, {}},
      {make_move_action(1, 7), false, {}},
      {make_move_action(8, 5, 0, 5), true, {}},
      {make_move_action(8, 6, 0, 5), true, {}},
      {moved_custom("patch_configuration"), true, {recorded_custom("custom_function", "patch_configuration")}},
      {moved_custom("set_spi_registers", {"1"}),
       true,
       {recorded_custom("custom_function_with_params", "set_spi_registers", {"1"})}},
      {moved_custom("not_mapped"), false, {}},
  };
  // Neither recorders nor custom functions are set on this pair, so custom calls are refused here
  // as well.
  action_interpreter unbound;
  move_control on_unbound(unbound);
  for (const auto& [action, result, calls] : rows) {
    SCOPED_TRACE(::testing::PrintToString(calls));
    // The rows share one journal; without clearing it, the calls of earlier rows would show up in
    // the comparison.
    device_calls_.journal.clear();
    const auto before = tq::clock::now();
    EXPECT_EQ(control_.execute_action(action), result);
    EXPECT_EQ(device_calls_.journal, calls);
    if (action.target == 8) {
      // Measured on the same scaled clock the sleep uses, so the full 5 milliseconds must have
      // passed on it although less real time did.
      EXPECT_GE(tq::clock::now() - before, std::chrono::milliseconds(action.value));
    }
    // A device that binds nothing refuses all but the sleeps.
    EXPECT_EQ(on_unbound.execute_action(action), action.target == 8);
  }

  // The same register write succeeded in the table above, so the false result can only come from
  // the device's answer being passed on.
  device_calls_.answer = [](const recorded_call&) { return false; };
  EXPECT_FALSE(control_.execute_action(moved_register(1, 0x3000, 0, 7, 9)));
}

}  // namespace
}  // namespace tessera
