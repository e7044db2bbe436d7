/*
 * Runs small action lists through an action_interpreter and checks which callables were reached,
 * with what arguments, and what result and error record came back. The fixture installs a
 * recorder's callables in the interpreter. A test then packs its list to msgpack, runs it, and
 * compares the recorder's journal and the error record with what it expects. In these tests -1
 * means no valid action type, -2 a callable or custom function that answered false, -3 a key that
 * could not be parsed, and -4 a callable that is not there. Handoff entries skip msgpack and go to
 * the interpreter directly.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tq/clock.h>

#include "action_lists.h"
#include "device/action_interpreter.h"
#include "recording_callables.h"

namespace tessera {
namespace {

using namespace testing;  // NOLINT: the action-list vocabulary
using ::testing::ElementsAre;

// Each test gets its own interpreter, recorder and error record, because gtest builds a new
// fixture object per test. Within one test they are shared, so a loop over cases has to clear the
// journal itself.
class interpreter_test : public ::testing::Test {
 protected:
  // Installing comes first, so a test that needs an empty set replaces one afterwards with
  // install_set, and a test that needs the overrides adds them on top.
  void SetUp() override { recorder_.install(interpreter_); }

  // The handle returned by action_list owns the unpacked objects, so it is kept in a local until
  // run_actions has returned. The outcome of the run lands in error_.
  bool run(const std::vector<action>& actions) {
    const auto list = action_list(actions);
    return interpreter_.run_actions(list.get(), &error_);
  }

  // The message is wrapped in std::string so that its text is compared, not its address.
  void expect_error(std::int32_t code, const std::string& message) const {
    EXPECT_EQ(error_.code, code);
    EXPECT_EQ(std::string(error_.message), message);
  }

  action_interpreter interpreter_;
  recording_callables recorder_;
  // The starting code 99 is none that a test expects from a run, so a run that leaves the record
  // alone can be told from one that reports success.
  tq720_error_details_t error_{99, "untouched"};
};

// Every action type once, with the arguments its slot receives.
TEST_F(interpreter_test, each_action_calls_its_slot_with_its_keys) {
  ASSERT_TRUE(run({
      {{key::type, type::i2c_write}, {key::target, 3}, {key::slave, 0x80}, {key::address, 0x0828},
       {key::address_size, 2}, {key::value, 0x0F01}, {key::value_size, 4}, {key::bus, -1}},
      {{key::type, type::set_register}, {key::target, 1}, {key::address, 0x0810}, {key::lsb, 0}, {key::msb, 15},
       {key::value, 640}},
      {{key::type, type::set_io}, {key::target, 3}, {key::address, 7}, {key::value, 1}},
      {{key::type, type::set_io_direction}, {key::target, 4}, {key::address, 7}, {key::value, 0}},
      {{key::type, type::enable_sequence_player}, {key::target, 2}, {key::enable, 5}},
      {{key::type, type::record_sequence}, {key::target, 2}, {key::value, -3}, {key::enable, 0}},
      {{key::type, type::set_sequence_pattern}, {key::target, 2}, {key::pattern, std::vector<std::int64_t>{3, -1}}},
      {{key::type, type::wait_register}, {key::target, 1}, {key::address, 0x0804}, {key::lsb, 0}, {key::msb, 0},
       {key::value, 1}, {key::timeout, 0.5}},
  }));
  expect_error(0, "success");
  const auto& journal = recorder_.journal;
  ASSERT_EQ(journal.size(), 8u);
  // The slot's arguments follow the target in the order slave, address, address size, value, value
  // size, bus. The bus is signed, and -1 arrives unchanged.
  EXPECT_EQ(journal[0], recorded("i2c_write", 3, {0x80, 0x0828, 2, 0x0F01, 4, -1}));
  EXPECT_EQ(journal[1], recorded("set_register", 1, {0x0810, 0, 15, 640}));
  EXPECT_EQ(journal[2], recorded("set_io", 3, {7, 1}));
  EXPECT_EQ(journal[3], recorded("set_io_direction", 4, {7, 0}));
  // The action carries enable 5 and the slot receives 1: the number is reduced to a flag on the
  // way.
  EXPECT_EQ(journal[4], recorded("enable_sequence_player", 2, {1}));
  // The value comes before enable here, whatever the order of the keys in the action, and a
  // negative value is passed on.
  EXPECT_EQ(journal[5], recorded("record_sequence", 2, {-3, 0}));
  EXPECT_EQ(journal[6], recorded("set_sequence_pattern", 2, {3, -1}));
  // The timeout is recorded apart from the integer arguments, as a float. 0.5 has an exact float
  // form, so comparing for equality is sound.
  EXPECT_EQ(journal[7], recorded("wait_register", 1, {0x0804, 0, 0, 1}, 0.5f));
}

// One action list that must be refused, with the exact code and text it must leave; name only
// labels the case in a failure report.
struct failure_case {
  std::string name;
  std::vector<action> actions;
  std::int32_t code;
  std::string message;
};

// Each case has one flaw, so the code shows which check refused it. The -3 cases for the sequence
// player, recording and pattern name target 2, so the lookup of a set cannot be what fails. Their
// -4 counterparts carry well-formed values but no target. The value 65535 for enable is refused
// just like a missing one, although other nonzero numbers such as 5 are accepted.
std::vector<failure_case> refused_actions() {
  // Names the integer-list alternative outright. A bare {} in its place would build the variant's
  // first alternative, the integer 0, and the empty-pattern case would no longer test an empty
  // list.
  const auto pattern = [](std::vector<std::int64_t> values) { return action_value(std::move(values)); };
  return {
      {"empty map", {{}}, -1, "invalid action type"},
      {"type 9", {{{key::type, 9}}}, -1, "invalid action type"},
      {"type 2", {{{key::type, 2}}}, -1, "invalid action type"},
      {"type 0", {{{key::type, 0}, {key::target, 1}}}, -1, "invalid action type"},
      {"no key 16", {{{key::target, 1}}}, -1, "invalid action type"},
      {"only invalid types", {{{key::type, 99}, {key::type, 10}}}, -1, "invalid action type"},
      {"enable missing", {{{key::type, type::enable_sequence_player}, {key::target, 2}}}, -3, "failed to parse item"},
      {"enable 65535", {{{key::type, type::enable_sequence_player}, {key::target, 2}, {key::enable, 65535}}}, -3,
       "failed to parse item"},
      {"record value missing", {{{key::type, type::record_sequence}, {key::target, 2}, {key::enable, 1}}}, -3,
       "failed to parse item"},
      {"record enable missing", {{{key::type, type::record_sequence}, {key::target, 2}, {key::value, 1}}}, -3,
       "failed to parse item"},
      {"pattern not a list", {{{key::type, type::set_sequence_pattern}, {key::target, 2}, {key::pattern, 3}}}, -3,
       "failed to parse item"},
      {"pattern empty", {{{key::type, type::set_sequence_pattern}, {key::target, 2}, {key::pattern, pattern({})}}},
       -3, "failed to parse item"},
      {"function name a number", {{{key::type, type::custom_function}, {key::function_name, 5}}}, -3,
       "failed to parse item"},
      // An action without a usable target selects no set.
      {"i2c_write without target", {{{key::type, type::i2c_write}}}, -4, "i2c_write callable is not defined"},
      {"set_register on target 12", {{{key::type, type::set_register}, {key::target, 12}}}, -4,
       "set_register callable is not defined"},
      {"set_io on target -1", {{{key::type, type::set_io}, {key::target, -1}}}, -4, "set_io callable is not defined"},
      {"set_io_direction without target", {{{key::type, type::set_io_direction}}}, -4,
       "set_io_direction callable is not defined"},
      {"player without target", {{{key::type, type::enable_sequence_player}, {key::enable, 1}}}, -4,
       "enable_sequence_player callable is not defined"},
      {"record without target", {{{key::type, type::record_sequence}, {key::value, 1}, {key::enable, 1}}}, -4,
       "record_sequence callable is not defined"},
      {"pattern without target", {{{key::type, type::set_sequence_pattern}, {key::pattern, pattern({1})}}}, -4,
       "set_sequence_pattern callable is not defined"},
      {"wait without target", {{{key::type, type::wait_register}}}, -4, "wait_register callable is not defined"},
  };
}

TEST_F(interpreter_test, refused_actions_touch_no_set) {
  for (const auto& test : refused_actions()) {
    // One recorder serves the whole loop, so without this a call made by an earlier case would be
    // blamed on a later one.
    recorder_.journal.clear();
    EXPECT_FALSE(run(test.actions)) << test.name;
    EXPECT_EQ(error_.code, test.code) << test.name;
    EXPECT_EQ(std::string(error_.message), test.message) << test.name;
    EXPECT_TRUE(recorder_.journal.empty()) << test.name;
  }
}

TEST_F(interpreter_test, a_list_or_element_of_the_wrong_kind_fails_to_parse) {
  // In msgpack 0x80 is an empty map, so here the outermost object is not a list. Below, 0x91 0x05
  // is a list of one element, the integer 5, where a map is expected. Both are written as raw
  // bytes because pack_actions can only produce a list of maps.
  const auto map = unpacked(bytes{0x80});
  EXPECT_FALSE(interpreter_.run_actions(map.get(), &error_));
  expect_error(-3, "failed to parse item");
  const auto number_element = unpacked(bytes{0x91, 0x05});
  EXPECT_FALSE(interpreter_.run_actions(number_element.get(), &error_));
  expect_error(-3, "failed to parse item");
}

// Even with nothing to do the record is rewritten from 99 to 0, unlike a successful
// run_handoff_entries, which does not touch it.
TEST_F(interpreter_test, an_empty_list_succeeds) {
  EXPECT_TRUE(run({}));
  expect_error(0, "success");
}

TEST_F(interpreter_test, the_first_valid_type_decides_and_unused_keys_are_skipped) {
  // Type 99 is passed over, set_register is taken, and the later set_io no longer counts. For
  // address the rule is the reverse: the last one wins, so 0x20 replaces 0x10. The keys lsb, msb
  // and value are absent and arrive as 0, which gives {0x20, 0, 0, 0}.
  ASSERT_TRUE(run({{{key::type, 99},
                    {key::type, type::set_register},
                    {key::type, type::set_io},
                    {key::target, 1},
                    {key::function_name, 7},       // not used by set_register, so not converted
                    {200, std::string("skipped")},  // outside the key list
                    {key::address, 0x10},
                    {key::address, 0x20}}}));       // a repeated key overwrites
  EXPECT_THAT(recorder_.journal, ElementsAre(recorded("set_register", 1, {0x20, 0, 0, 0})));
}

// An action and the whole error text it must produce. Two tests use it with different codes, so
// the code is not part of the case.
struct answer_case {
  action act;
  std::string failed;
};

TEST_F(interpreter_test, a_callable_answering_false_fails_with_minus_2_and_ends_the_list) {
  const std::vector<answer_case> cases{
      {{{key::type, type::i2c_write}, {key::target, 3}}, "i2c_write failed"},
      {{{key::type, type::set_register}, {key::target, 1}}, "set_register failed"},
      {{{key::type, type::set_io}, {key::target, 3}}, "set_io failed"},
      {{{key::type, type::set_io_direction}, {key::target, 3}}, "set_io_direction failed"},
      {{{key::type, type::enable_sequence_player}, {key::target, 3}, {key::enable, 0}}, "enable_sequence_player failed"},
      {{{key::type, type::record_sequence}, {key::target, 3}, {key::enable, 0}, {key::value, 0}},
       "record_sequence failed"},
      {{{key::type, type::set_sequence_pattern}, {key::target, 3}, {key::pattern, std::vector<std::int64_t>{1}}},
       "set_sequence_pattern failed"},
      {{{key::type, type::wait_register}, {key::target, 3}}, "wait_register failed"},
  };
  // The recorder still notes a call that it answers with false, which is why one journal entry is
  // expected per case below.
  recorder_.answer = [](const recorded_call&) { return false; };
  // Placed after the failing action in each list; if the interpreter went on, the journal would
  // hold a second entry.
  const action never_reached{{key::type, type::set_io}, {key::target, 5}};
  for (const auto& test : cases) {
    recorder_.journal.clear();
    EXPECT_FALSE(run({test.act, never_reached})) << test.failed;
    expect_error(-2, test.failed);
    EXPECT_EQ(recorder_.journal.size(), 1u) << test.failed;
  }
}

TEST_F(interpreter_test, an_empty_slot_answers_its_not_defined_text) {
  // Overwrites the set that SetUp installed for target 2. The target is then valid but its slots
  // are empty, and the answer has the same code and text as for a target that selects no set.
  interpreter_.install_set(2, callable_set{});
  const std::vector<answer_case> cases{
      {{{key::type, type::set_register}, {key::target, 2}}, "set_register callable is not defined"},
      {{{key::type, type::i2c_write}, {key::target, 2}}, "i2c_write callable is not defined"},
      {{{key::type, type::wait_register}, {key::target, 2}}, "wait_register callable is not defined"},
      {{{key::type, type::set_io}, {key::target, 2}}, "set_io callable is not defined"},
  };
  for (const auto& test : cases) {
    EXPECT_FALSE(run({test.act})) << test.failed;
    expect_error(-4, test.failed);
  }
  EXPECT_TRUE(recorder_.journal.empty());
}

TEST_F(interpreter_test, a_value_out_of_range_raises_after_earlier_actions_took_effect) {
  // The first action is well formed and the second has lsb 300, which does not fit a byte. Values
  // are converted when their action is reached, so set_io has already run when the exception
  // leaves run_actions, and nothing undoes it.
  const std::vector<action> actions{
      {{key::type, type::set_io}, {key::target, 3}, {key::address, 1}, {key::value, 1}},
      {{key::type, type::set_register}, {key::target, 1}, {key::lsb, 300}},
  };
  EXPECT_THROW(run(actions), msgpack::type_error);
  EXPECT_THAT(recorder_.slots_called(), ElementsAre("set_io"));
  // The numbers lie just outside their ranges: 256 is one past an unsigned byte, 128 one past a
  // signed byte, and -1 has no unsigned form. The last two cases hold a string where a number is
  // needed. All of them throw and do not return false, so a caller must be ready for both.
  for (const auto& bad : std::vector<action>{{{key::type, type::set_io}, {key::target, 3}, {key::value, 256}},
                                             {{key::type, type::i2c_write}, {key::target, 3}, {key::bus, 128}},
                                             {{key::type, type::set_register}, {key::target, 1}, {key::value, -1}},
                                             {{key::type, std::string("6")}},
                                             {{key::type, type::sleep}, {key::value, std::string("soon")}}}) {
    EXPECT_THROW(run({bad}), msgpack::type_error);
  }
}

// Sleeps through the override of set 8: the milliseconds it receives.
TEST_F(interpreter_test, sleep_milliseconds_truncate_and_saturate) {
  recorder_.install_overrides(interpreter_);
  // Seconds are multiplied by 1000 and cut, not rounded: 0.0005 is half a millisecond and gives 0,
  // while 0.3 gives 300. Negative values and NaN become 0. 1e9 seconds would be 1e12 milliseconds,
  // which does not fit an int32, so the largest int32 is passed.
  const std::vector<std::pair<double, std::int64_t>> cases{
      {0.0001, 0}, {0.0005, 0}, {0.001, 1}, {0.005, 5}, {0.3, 300}, {-2.0, 0},
      {std::nan(""), 0}, {1e9, std::numeric_limits<std::int32_t>::max()}, {0.0, 0}};
  for (const auto& [seconds, milliseconds] : cases) {
    recorder_.journal.clear();
    ASSERT_TRUE(run({{{key::type, type::sleep}, {key::value, seconds}}})) << seconds;
    EXPECT_THAT(recorder_.journal, ElementsAre(recorded("sleep", 8, {milliseconds}))) << seconds;
  }
  recorder_.journal.clear();
  ASSERT_TRUE(run({{{key::type, type::sleep}}}));  // no value: 0
  EXPECT_THAT(recorder_.journal, ElementsAre(recorded("sleep", 8, {0})));
  // A sleep override that answers false is reported with -4 and the not-defined text, whereas a
  // false from the slots of a target's set gives -2.
  recorder_.answer = [](const recorded_call&) { return false; };
  EXPECT_FALSE(run({{{key::type, type::sleep}, {key::value, 0.3}}}));
  expect_error(-4, "sleep callable is not defined");
}

TEST_F(interpreter_test, sleep_without_override_waits_on_the_project_clock) {
  const tq::clock::scoped_scale fast(0.001);
  // The second number is the least time in milliseconds that must pass, so 0.0005 s, cut to 0 ms,
  // demands nothing. Only a lower bound is checked, because a sleep may run long. The times are
  // read from tq::clock, the clock that the scale above is applied to.
  for (const auto& [seconds, at_least] : {std::pair{0.0005, 0}, {0.005, 5}, {0.3, 300}}) {
    const auto start = tq::clock::now();
    ASSERT_TRUE(run({{{key::type, type::sleep}, {key::value, seconds}}}));
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(at_least)) << seconds;
  }
  // No override is installed in this test, so the interpreter sleeps by itself and the recorder
  // sees no call.
  EXPECT_TRUE(recorder_.journal.empty());
  expect_error(0, "success");
}

class custom_function_test : public interpreter_test {
 protected:
  // Builds a custom-function action. The parameters key is present even when the list is empty.
  action call(const std::string& name, std::vector<std::string> parameters = {}) {
    return {{key::type, type::custom_function}, {key::function_name, name}, {key::parameters, std::move(parameters)}};
  }

  // Filled by the lambdas of a test, in the order in which they run.
  std::vector<std::string> calls_;
};

TEST_F(custom_function_test, a_name_in_both_maps_runs_both_plain_first_with_a_copy_of_the_parameters) {
  interpreter_.replace_custom_functions({{"update_uid", [this] {
                                            calls_.push_back("plain");
                                            return true;
                                          }}});
  // Both lambdas append to the same list, so the assertion below covers the order as well as the
  // fact that both ran. The at() calls throw if fewer than two parameters arrive.
  interpreter_.replace_custom_functions_with_params(
      {{"update_uid", [this](parameter_list parameters) {
          calls_.push_back("with " + parameters.at(0) + "," + parameters.at(1));
          return true;
        }}});
  ASSERT_TRUE(run({call("update_uid", {"0x0F01", "1"})}));
  EXPECT_THAT(calls_, ElementsAre("plain", "with 0x0F01,1"));
  expect_error(0, "success");
}

TEST_F(custom_function_test, failures_of_the_maps_and_of_the_overrides) {
  interpreter_.replace_custom_functions({{"plain", [] { return false; }}});
  interpreter_.replace_custom_functions_with_params({{"params", [](parameter_list) { return false; }}});
  EXPECT_FALSE(run({call("plain")}));
  expect_error(-2, "custom function failed");
  EXPECT_FALSE(run({call("params")}));
  expect_error(-2, "custom function failed");

  // Both registered functions answer false, so the run below can only succeed if the overrides are
  // called in their place. The journal also shows that each name reaches a different override.
  recorder_.install_overrides(interpreter_);
  ASSERT_TRUE(run({call("plain"), call("params", {"a"})}));  // the overrides run instead of the maps
  EXPECT_EQ(recorder_.journal.at(0), recorded_custom("custom_function", "plain"));
  EXPECT_EQ(recorder_.journal.at(1), recorded_custom("custom_function_with_params", "params", {"a"}));
  // A false from an override gives -4, where a false from a registered function gave -2 above.
  recorder_.answer = [](const recorded_call&) { return false; };
  for (const auto* name : {"plain", "params"}) {
    EXPECT_FALSE(run({call(name)})) << name;
    expect_error(-4, "custom_fucntion callable is not defined");
  }
}

TEST_F(custom_function_test, parameters_that_are_no_list_are_ignored) {
  // Starts non-empty, so that finding it empty afterwards proves the function was called and was
  // handed an empty list. A number under function_name, by contrast, fails with -3.
  parameter_list received{"untouched"};
  interpreter_.replace_custom_functions_with_params({{"f", [&](parameter_list parameters) {
                                                        received = std::move(parameters);
                                                        return true;
                                                      }}});
  ASSERT_TRUE(run({{{key::type, type::custom_function}, {key::function_name, std::string("f")}, {key::parameters, 3}}}));
  EXPECT_TRUE(received.empty());
}

TEST_F(custom_function_test, an_unmatched_name_prints_three_lines_and_fails) {
  interpreter_.replace_custom_functions({{"reset", [] { return true; }}});
  interpreter_.replace_custom_functions_with_params({{"load", [](parameter_list) { return true; }}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run({call("update_uid")}));
  // Fetching the text also ends the capture, so each run needs its own CaptureStderr before it.
  // Each listed name is followed by a comma and a space, the last one included.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "custom function name is:update_uid\n"
            "registered function map is:[ reset, ]\n"
            "registered function map with params is:[ load, ]\n");
  expect_error(-4, "unmatched custom function callable");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run({{{key::type, type::custom_function}}}));  // no name: the empty name
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::StartsWith("custom function name is:\n"));
}

// The helper takes the caller's list and leaves it empty, so a caller that still needs the
// parameters has to pass a copy.
TEST(invoke_custom_function_with_params, moves_the_list_into_the_call) {
  parameter_list parameters{"a", "b"};
  parameter_list received;
  EXPECT_TRUE(action_interpreter::invoke_custom_function_with_params(
      [&](parameter_list list) {
        received = std::move(list);
        return true;
      },
      parameters));
  EXPECT_TRUE(parameters.empty());
  EXPECT_THAT(received, ElementsAre("a", "b"));
}

// Adds nothing to the fixture; it only gives the handoff tests a suite name of their own.
class handoff_test : public interpreter_test {};

TEST_F(handoff_test, a_target_without_set_register_bytes_fails_even_when_empty) {
  interpreter_.install_set(2, callable_set{});
  // Target 2 was emptied above, 10 has no set_register_bytes, and the last is far beyond the sets.
  // The entry list is empty, so the failure shows that the callable is demanded even when there is
  // nothing to write.
  for (const std::uint32_t target : {2u, 10u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(interpreter_.run_handoff_entries({}, target, &error_)) << target;
    expect_error(-4, "set_register_bytes callable is not defined");
  }
}

TEST_F(handoff_test, writes_one_byte_each_and_sleeps_on_the_project_clock) {
  const tq::clock::scoped_scale fast(0.001);
  // The third field selects what an entry does. With 0 the second field is written as one byte to
  // the address in the first. With 1 the first field is a sleep in microseconds. The entry with 7
  // causes neither a call nor an error, so five entries leave two journal records.
  const std::vector<handoff_entry> entries{
      {0x2100, 0x1F, 0}, {1000, 0, 1}, {0x2101, 0xA5, 0}, {0x2102, 0x77, 7}, {250000, 0, 1}};
  const auto start = tq::clock::now();
  ASSERT_TRUE(interpreter_.run_handoff_entries(entries, 1, &error_));
  // The bound is the sum of both sleeps, 1000 + 250000 microseconds.
  EXPECT_GE(tq::clock::now() - start, std::chrono::microseconds(251000));
  EXPECT_EQ(error_.code, 99);  // success leaves the record untouched
  EXPECT_THAT(recorder_.journal, ElementsAre(recorded("set_register_bytes", 1, {0x2100, 1, 0x1F}),
                                             recorded("set_register_bytes", 1, {0x2101, 1, 0xA5})));
}

TEST_F(handoff_test, a_refused_write_ends_the_run) {
  recorder_.answer = [](const recorded_call&) { return false; };
  // The recorder refuses the write to 0x10, so the entry for 0x11 must not be tried and the
  // journal stays at one call.
  EXPECT_FALSE(interpreter_.run_handoff_entries({{0x10, 1, 0}, {0x11, 2, 0}}, 3, &error_));
  expect_error(-2, "set_register failed");
  EXPECT_EQ(recorder_.journal.size(), 1u);
}

}  // namespace
}  // namespace tessera
