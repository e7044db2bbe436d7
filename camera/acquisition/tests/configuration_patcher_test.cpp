/*
 * Drives the configuration patcher against a simulated module and checks register fields, return
 * codes, log lines and printed text. Tests edit the shared `modes_` map in place, and the patcher
 * picks those edits up on later calls, so settings can change between two calls of one test. A
 * move between modes runs in a fixed order: `reset_for_mode`, the patch action, then a first part
 * stamped with the new uid, which makes the mode current and ends `wait_device_ready`. Exposure
 * and frame rate go to the current mode, so those tests stamp a part first, while calls that take
 * a uid need none.
 */
#include "acquisition/configuration_patcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "patcher_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/clock.h"

namespace tessera {
namespace {

using testing::frame_length_address;
using testing::frame_su_address;
using testing::integ_clk_address;
using testing::second_integ_clk_address;
using testing::streaming_address;
using testing::tag32_address;
using testing::tag_address;

// Adds shorthands to the shared patcher fixture. Stamping a part is more than a query: it changes
// which mode is current and whether the device counts as ready, so where a test calls `part_of`
// matters as much as what it returns.
class configuration_patcher_test : public testing::patcher_fixture {
 protected:
  // What the collector does for the first part of a mode: the mode is then
  // the one streaming.
  meta_data_extension part_of(std::uint32_t uid) { return patcher_->make_meta_data_extension_callback()(uid); }
  // Hands out a reference into `modes_`, so an insert or assignment here changes the configuration
  // the patcher works from. A uid not yet in the map would be added by the lookup.
  std::vector<register_definition_t>& registers(std::uint32_t uid) { return modes_[uid].mode_meta.register_map; }
  // Runs a call that prints the mode's dump (every range check does) with
  // standard output kept out of the test's.
  template <typename Call>
  static auto quietly(Call call) {
    ::testing::internal::CaptureStdout();
    // The result has to be kept until the capture is closed, so `call` must return a value. An
    // exception thrown here would skip the closing call and leave standard output captured for
    // whatever runs next.
    const auto result = call();
    ::testing::internal::GetCapturedStdout();
    return result;
  }
};

// 1000 us at the fixture's 120 MHz master clock is 0.001 x 120000000 = 120000 cycles, which fits
// the 20-bit field (at most 1048575) as well as the 32-bit one.
TEST_F(configuration_patcher_test, exposure_writes_cycles_to_every_integ_clk_and_toggles_the_tags) {
  part_of(first_uid);
  // Three rounds with the same exposure show that bit 31 flips on each call, 1, 0, 1, even though
  // the cycle count does not change. Two rounds would not show that it comes back to 1.
  for (const std::uint32_t toggle : {1u, 0u, 1u}) {
    ASSERT_EQ(patcher_->set_exposure_time(1000, true), 0);
    EXPECT_EQ(field(integ_clk_address, 0, 19), 120000u);
    EXPECT_EQ(field(second_integ_clk_address, 0, 31), 120000u);
    EXPECT_EQ(field(tag_address, 31, 31), toggle);
    EXPECT_EQ(field(tag32_address, 31, 31), toggle);
  }
}

// The 1 ms taken off the frame time is the integration length: 33.333 ms - 1 ms leaves 32.333 ms,
// or 3233.3 lines of 10 us.
TEST_F(configuration_patcher_test, frame_rate_writes_the_line_count_of_the_first_frame_length_row) {
  part_of(first_uid);
  ASSERT_EQ(quietly([&] { return patcher_->set_frame_rate(30.0f); }), 0);
  EXPECT_EQ(field(frame_length_address, 0, 15), 3233u);  // (1/30 - 1 ms) / 10 us, rounded

  // A start-up line row counts the microframes' time instead.
  registers(first_uid).insert(registers(first_uid).begin(), {"frame_su_line", 0, frame_su_address, 0, 15});
  // The new row goes in front because the write goes to the first frame-length row. Both formulas
  // give 3233 here, since the two microframes also add up to 1 ms, so it is the address that tells
  // which row was written.
  ASSERT_EQ(quietly([&] { return patcher_->set_frame_rate(30.0f); }), 0);
  EXPECT_EQ(field(frame_su_address, 0, 15), 3233u);  // (1/30 - 2 x (4 x 0.1 ms + 0.1 ms)) / 10 us
}

// The last frame-length row with a field gives the bounds.
TEST_F(configuration_patcher_test, frame_rate_range_follows_the_frame_length_field) {
  // One register map and the range it must give; `name` labels a failed expectation.
  struct row_case {
    std::string name;
    std::vector<register_definition_t> rows;
    frame_rate_range expected;
  };
  // The lowest rate is that of the longest frame the field can hold. 16 bits give 65535 lines x 10
  // us = 0.655 s, or 1.53 fps, below the floor of 4; 8 bits give 255 x 10 us = 2.55 ms, or about
  // 392 fps. Rows with an impossible bit range are passed over, and with no usable row left the
  // range shrinks to 30 to 30 but still counts as valid.
  const std::vector<row_case> cases{
      {"16 bits: 1.53 raised to 4", {{"frame_length_line", 0, frame_length_address, 0, 15}}, {500.0f, 4.0f, true}},
      {"8 bits", {{"frame_su_line", 0, frame_su_address, 0, 7}}, {500.0f, 1.0f / (255 * 0.00001f), true}},
      {"the last row decides",
       {{"frame_su_line", 0, frame_su_address, 0, 7}, {"frame_length_line", 0, frame_length_address, 0, 15}},
       {500.0f, 4.0f, true}},
      {"msb below lsb is absent",
       {{"frame_su_line", 0, frame_su_address, 0, 7}, {"frame_length_line", 0, frame_length_address, 15, 0}},
       {500.0f, 1.0f / (255 * 0.00001f), true}},
      {"msb beyond 31 is absent", {{"frame_length_line", 0, frame_length_address, 0, 40}}, {30.0f, 30.0f, true}},
      {"no frame-length row", {{"integ_clk", 0, integ_clk_address, 0, 19}}, {30.0f, 30.0f, true}},
      {"no register map", {}, {30.0f, 30.0f, true}},
  };
  // One patcher serves all rows, so a range remembered from an earlier row would show up as a
  // failure in the next.
  for (const row_case& c : cases) {
    registers(first_uid) = c.rows;
    const frame_rate_range range = quietly([&] { return patcher_->get_frame_rate_range(first_uid); });
    EXPECT_FLOAT_EQ(range.maximum, c.expected.maximum) << c.name;
    EXPECT_FLOAT_EQ(range.minimum, c.expected.minimum) << c.name;
    EXPECT_TRUE(range.valid) << c.name;
  }
}

// The text is compared as a whole, so field order, number format and spacing all count, including
// the ", " after the last element of a list and the uneven blanks before some colons. Registers
// print with a decimal address and the high bit first: `integ_clk` with bits 0 to 19 becomes
// 2096[19:0].
TEST_F(configuration_patcher_test, range_query_prints_the_mode_dump_and_an_empty_line) {
  mode_meta_data_t& meta = modes_[first_uid].mode_meta;
  meta.hardware_width = 320;
  meta.hardware_height = 240;
  meta.modulation_frequencies = {100000000.0f, 80000000.0f};
  meta.phase_steps = {0.0f, 90.0f};
  meta.exttemp_location = {1, 2};
  meta.exposure_uframes = {500};
  meta.register_map = {{"integ_clk", 0, integ_clk_address, 0, 19}, {"streaming", 0, streaming_address, 0, 0}};
  ::testing::internal::CaptureStdout();
  patcher_->get_frame_rate_range(first_uid);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "uid: 0xf01\n"
            "microframe_count: 2\n"
            "component_count: 4\n"
            "hardware_height: 240\n"
            "hardware_width: 320\n"
            "modulation_frequencies: [1e+08, 8e+07, ]\n"
            "phase_steps: [0, 90, ]\n"
            "component_length: 0.0001 seconds\n"
            "flush_reset_length: 0 seconds\n"
            "frame_dead_length: 0 seconds\n"
            "integration_length: 0.001 seconds\n"
            "readout_length: 0 seconds\n"
            "reset_length: 0 seconds\n"
            "substrate_flush_length: 0 seconds\n"
            "microframe_dead_length: 0.0001 seconds\n"
            "master_clock: 1.2e+08\n"
            "line_length : 1e-05\n"
            "stream_type: -1\n"
            "duformat    : 255\n"
            "exttemp_location : [1, 2, ]\n"
            "regs : [\n"
            "integ_clk:2096[19:0]\n"
            "streaming:2056[0:0]\n"
            "]\n"
            "exposure_uframes : [500, ]\n"
            "temp_quadratic_params : [0, 1, 0, 0, 0, -1, ]\n"
            "\n");
}

// The part of the first mode makes a mode current but does not count for the reset that follows
// it. The wait answers -2 when its time runs out, and the failed wait spoils nothing: once the
// part comes, the next one succeeds.
TEST_F(configuration_patcher_test, device_is_ready_only_once_a_part_of_the_reset_mode_arrived) {
  part_of(first_uid);
  ASSERT_EQ(patcher_->reset_for_mode(second_uid, true), 0);
  EXPECT_EQ(patcher_->wait_device_ready(), -2);  // 2000 ms of project time
  part_of(second_uid);
  EXPECT_EQ(patcher_->wait_device_ready(), 0);
}

// The module runs on the machine, which a faster clock does not hasten: a
// part that comes later in real time than the wait lasts in project time
// still finds the setter waiting.
TEST_F(configuration_patcher_test, device_ready_waits_at_least_its_time_in_real_time) {
  // At a scale of 1e-6 the 2000 ms wait would last 2 us of project time, while the part comes
  // after 20 ms of real time. An answer of 0 is therefore possible only if the wait also holds out
  // in real time.
  part_of(first_uid);
  ASSERT_EQ(patcher_->reset_for_mode(second_uid, true), 0);
  const tq::clock::scoped_scale flat_out(1e-6);
  std::thread module([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a module the machine runs late
    part_of(second_uid);
  });
  EXPECT_EQ(patcher_->wait_device_ready(), 0);
  module.join();
}

// Without a running mode no part can come: the reset awaits none, and the
// reset mode is still the one waited for.
TEST_F(configuration_patcher_test, a_reset_without_a_running_mode_answers_at_once) {
  // This first part comes before the resets, so it does not make the device ready after the later
  // reset to the same mode: the exposure is still refused with -5 until a fresh part arrives.
  part_of(first_uid);
  ASSERT_EQ(patcher_->reset_for_mode(second_uid, true), 0);
  EXPECT_EQ(patcher_->reset_for_mode(first_uid, false), 0) << "no part of the previous reset is awaited";
  tessera::testing::log_capture logs;
  EXPECT_EQ(patcher_->set_exposure_time(1000, false), -5);
  part_of(first_uid);
  EXPECT_EQ(patcher_->wait_device_ready(), 0);
}

// A take-as-stored mode sends no part the patcher sees: once taken, it is
// the current mode, ready at once, and an exposure goes to its own
// registers (here, like a stored mode's, it has no master clock).
TEST_F(configuration_patcher_test, a_stored_mode_is_current_and_ready_at_once) {
  // The first mode, current until the stored one is taken, has both a master clock and `integ_clk`
  // rows. An exposure sent to it by mistake would succeed with 0, so the -4 and the absence of
  // transfers prove that the stored mode was used.
  constexpr std::uint32_t stored_uid = 0xE000;
  modes_[stored_uid] = configuration_data_t{};
  modes_[stored_uid].uid = stored_uid;
  modes_[stored_uid].take_as_stored = 1;
  part_of(first_uid);
  ASSERT_EQ(patcher_->reset_for_mode(stored_uid, true), 0);
  patcher_->take_stored_mode(stored_uid);
  tessera::testing::log_capture logs;
  EXPECT_EQ(patcher_->wait_device_ready(), 0);
  EXPECT_EQ(patcher_->set_exposure_time(1000, true), -4);
  EXPECT_TRUE(logs.contains(spdlog::level::err, "*** EXPOSURE CONTROL: master clock not defined"));
  EXPECT_EQ(transfers(), 0u);
}

// A late part of the mode before the reset must not make the new mode's
// settings current nor let an exposure through before the switch.
TEST_F(configuration_patcher_test, a_late_part_of_the_old_mode_neither_publishes_nor_sets_ready) {
  // Keeps the old mode's stamp for comparison. The second mode gets a rate of 15 before the reset,
  // so settings published too early would make the late part differ from it.
  const meta_data_extension before = part_of(first_uid);
  modes_[second_uid].user_frame_rate = 15.0f;
  ASSERT_EQ(patcher_->reset_for_mode(second_uid, true), 0);
  EXPECT_EQ(part_of(first_uid), before);
  tessera::testing::log_capture logs;
  EXPECT_EQ(patcher_->set_exposure_time(1000, false), -5);
  EXPECT_TRUE(logs.contains(spdlog::level::err, "*** EXPOSURE CONTROL: device not ready"));
  EXPECT_EQ(transfers(), 0u);

  // The first part of the awaited mode publishes its settings and lets exposures through. The
  // exposure of 1000 is the integration length of 0.001 s in microseconds, and a second part
  // carries the same stamp.
  const meta_data_extension after = part_of(second_uid);
  EXPECT_EQ(after.frame_rate, 15.0f);
  EXPECT_EQ(after.exposure, 1000);  // the mode's integration time
  EXPECT_EQ(after.frame_rate_control, -1);
  EXPECT_EQ(part_of(second_uid), after);
  EXPECT_EQ(patcher_->set_exposure_time(1000, false), 0);
}

// A disabled action still reports success, so it does not stop a sequence that checks its steps;
// it just makes no transfer. The enabled one writes the uid to the 16-bit tag and to the 32-bit
// one.
TEST_F(configuration_patcher_test, update_uid_writes_the_uid_to_every_tag_unless_disabled) {
  EXPECT_TRUE(patcher_->make_update_uid_action(first_uid, false)());
  EXPECT_EQ(transfers(), 0u);
  EXPECT_TRUE(patcher_->make_update_uid_action(first_uid, true)());
  EXPECT_EQ(field(tag_address, 0, 15), first_uid);
  EXPECT_EQ(field(tag32_address, 0, 31), first_uid);
}

// The second request returns the same pointer and the old values although the integration length
// has doubled, so callers can go on using the first list. The single exposure time is not kept
// this way: it follows the change, 0.002 s giving 2000.
TEST_F(configuration_patcher_test, exposure_list_is_kept_from_its_first_request) {
  const exposure_time_list first = patcher_->get_exposure_time_list(first_uid);
  modes_[first_uid].mode_meta.integration_length = 0.002f;
  const exposure_time_list again = patcher_->get_exposure_time_list(first_uid);
  ASSERT_EQ(first.count, 3u);
  EXPECT_TRUE(first.valid);
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(std::vector<std::int32_t>(again.data, again.data + again.count),
            (std::vector<std::int32_t>{10, 1000, 1000}));
  EXPECT_EQ(patcher_->get_exposure_time_us(first_uid), 2000);
}

// Both updates answer 0 and transfer nothing, so the return value does not tell whether the rate
// will be applied. The difference shows at the patch: the second mode, with features 2 and 3,
// writes nothing, while the first writes its line count and stamps the new rate on its parts.
TEST_F(configuration_patcher_test, a_default_frame_rate_waits_for_the_next_patch_of_a_mode_allowing_it) {
  ASSERT_EQ(quietly([&] { return patcher_->update_default_frame_rate(first_uid, 20.0f); }), 0);
  modes_[second_uid].features = {2, 3};
  ASSERT_EQ(quietly([&] { return patcher_->update_default_frame_rate(second_uid, 20.0f); }), 0);
  EXPECT_EQ(transfers(), 0u);

  EXPECT_TRUE(patcher_->make_patch_configuration_action(second_uid)());
  EXPECT_EQ(transfers(), 0u);
  ASSERT_EQ(patcher_->reset_for_mode(first_uid, true), 0);
  EXPECT_TRUE(patcher_->make_patch_configuration_action(first_uid)());
  EXPECT_EQ(field(frame_length_address, 0, 15), 4900u);  // (1/20 - 1 ms) / 10 us
  EXPECT_EQ(part_of(first_uid).frame_rate, 20.0f);
}

// Every way a setting fails, with what it answers and the start of the
// error it logs. Nothing is written, except the exposure itself when only
// its toggle fails.
TEST_F(configuration_patcher_test, failures_answer_their_codes) {
  // `change_mode` edits a fresh copy of the mode before `operation` runs. An empty `logged` means
  // the log is not checked, and `exposure_written` marks the case in which the cycles reach the
  // register before the failure.
  struct failure_case {
    std::string name;
    std::function<void(configuration_data_t&)> change_mode;
    std::function<int(configuration_patcher&)> operation;
    int expected;
    std::string logged = {};
    bool exposure_written = false;
  };
  const auto exposure = [](std::int32_t us) {
    return [us](configuration_patcher& p) { return p.set_exposure_time(us, true); };
  };
  const auto frame_rate = [](float fps) { return [fps](configuration_patcher& p) { return p.set_frame_rate(fps); }; };
  const auto default_rate = [](float fps) {
    return [fps](configuration_patcher& p) { return p.update_default_frame_rate(0x0F01, fps); };
  };
  const auto streaming = [](configuration_patcher& p) { return p.set_streaming(0x0F01, 1); };
  const auto keep = [](configuration_data_t&) {};
  const auto rows = [](std::vector<register_definition_t> r) {
    return [r](configuration_data_t& mode) { mode.mode_meta.register_map = r; };
  };
  // Codes: -1 for a value out of range, -4 for a missing or refused register or an unsupported
  // setting. 30 fps needs 3233 lines: the 16-bit last row lets it through the range check, then
  // the 8-bit first row cannot hold it. 10000 us is 1200000 cycles, above the 20-bit limit of
  // 1048575. NaN has cases of its own because it compares false with both bounds, so a plain
  // below-or-above check would accept it.
  const std::vector<failure_case> cases{
      {"no integ_clk", rows({{"tagid", 0, tag_address, 0, 15}}), exposure(1000), -4,
       "*** EXPOSURE CONTROL: no register found"},
      {"master clock 0", [](configuration_data_t& m) { m.mode_meta.master_clock = 0.0f; }, exposure(1000), -4,
       "*** EXPOSURE CONTROL: master clock not defined"},
      {"no tag", rows({{"integ_clk", 0, integ_clk_address, 0, 19}}), exposure(1000), -4,
       "*** EXPOSURE CONTROL: static_set_toggle_bit failed", true},
      {"no streaming row", rows({{"tagid", 0, tag_address, 0, 15}}), streaming, -4},
      {"streaming write refused", rows({{"streaming", 0, streaming_address, 0, 40}}), streaming, -4},
      {"no frame-length row", rows({{"tagid", 0, tag_address, 0, 15}}), frame_rate(30.0f), -4},
      {"line count beyond the first row's field",
       rows({{"frame_su_line", 0, frame_su_address, 0, 7}, {"frame_length_line", 0, frame_length_address, 0, 15}}),
       frame_rate(30.0f), -4, "*** FRAME RATE CONTROL: "},
      {"rate above the range", keep, frame_rate(501.0f), -1},
      {"rate below the range", keep, frame_rate(3.9f), -1},
      {"rate NaN", keep, frame_rate(NAN), -1},
      {"default rate above the range", keep, default_rate(501.0f), -1},
      {"default rate NaN", keep, default_rate(NAN), -1},
      {"exposure beyond a 20-bit integ_clk", keep, exposure(10000), -1,
       "*** EXPOSURE CONTROL: exposure 10000 does not fit integ_clk"},
      {"exposure beyond 32 bits", keep, exposure(INT_MAX), -1, "*** EXPOSURE CONTROL: exposure "},
      {"negative exposure", keep, exposure(-1000), -1},
      {"default exposure", keep, [](configuration_patcher& p) { return p.update_default_exposure_time(0x0F01, 1000); },
       -4},
      {"default trigger", keep, [](configuration_patcher& p) { return p.update_default_trigger_setting(0x0F01, 1); },
       -4},
  };
  for (const failure_case& c : cases) {
    // Rebuilding the mode keeps one case's change out of the next. The part then makes the mode
    // current, without which an exposure would throw instead of answering a code.
    modes_[first_uid] = testing::patcher_mode(first_uid);
    c.change_mode(modes_[first_uid]);
    part_of(first_uid);
    // Emptied just before the operation, so that transfers made by earlier cases, such as the
    // write that clears `integ_clk` below, are not counted against this one.
    module()->journal().clear();
    tessera::testing::log_capture logs;
    EXPECT_EQ(quietly([&] { return c.operation(*patcher_); }), c.expected) << c.name;
    if (!c.logged.empty()) {
      const auto messages = logs.messages();
      EXPECT_TRUE(std::ranges::any_of(messages, [&](const tessera::testing::captured_message& m) {
        return m.level == spdlog::level::err && m.text.starts_with(c.logged);
      })) << c.name;
    }
    if (c.exposure_written) {
      EXPECT_EQ(field(integ_clk_address, 0, 19), 120000u) << c.name;
      // Clears the field, so that a leftover 120000 cannot pass for the write of a later case.
      control_->write_sensor_register_field(integ_clk_address, 0, 19, 0);
    } else {
      EXPECT_EQ(transfers(), 0u) << c.name;
    }
  }
}

TEST_F(configuration_patcher_test, failed_transfers_answer_their_codes_and_fail_the_actions) {
  // Stored before any fault is set, this default gives the patch action near the end a register to
  // write; with nothing to write it would have no transfer to fail on.
  ASSERT_EQ(quietly([&] { return patcher_->update_default_frame_rate(first_uid, 20.0f); }), 0);
  part_of(first_uid);
  // A fault on one tag address separates the two steps of an exposure: the cycles are already in
  // `integ_clk` when the toggle fails, so -4 here does not mean that the old exposure is still in
  // force.
  module()->add_fault(sim::transfer_fault::to_address(sim::bridge::window_bus0 + tag_address));
  EXPECT_EQ(patcher_->set_exposure_time(1000, true), -4);  // only the toggle failed
  EXPECT_EQ(field(integ_clk_address, 0, 19), 120000u);
  EXPECT_FALSE(patcher_->make_update_uid_action(first_uid, true)());
  module()->clear_faults();

  // With no transfer getting through, the exposure fails at its first write and answers -3, as the
  // frame rate does. The streaming switch answers -4 for the same fault, so -3 alone does not
  // cover failed transfers.
  module()->add_fault(sim::transfer_fault::every_transfer());
  tessera::testing::log_capture logs;
  EXPECT_EQ(patcher_->set_exposure_time(1000, true), -3);
  EXPECT_TRUE(logs.contains(spdlog::level::err, "*** EXPOSURE CONTROL: set_sensor_register failed"));
  EXPECT_EQ(quietly([&] { return patcher_->set_frame_rate(30.0f); }), -3);
  EXPECT_EQ(patcher_->set_streaming(first_uid, 1), -4);
  EXPECT_FALSE(patcher_->make_patch_configuration_action(first_uid)());
  EXPECT_FALSE(patcher_->make_update_uid_action(first_uid, true)());
}

// The mode comes from the uid argument, so no part has to be stamped first, unlike for an
// exposure.
TEST_F(configuration_patcher_test, streaming_switch_writes_the_callers_value) {
  ASSERT_EQ(patcher_->set_streaming(first_uid, 1), 0);
  EXPECT_EQ(field(streaming_address, 0, 0), 1u);
}

// The trigger ranges carry a `valid` of 0 next to harmless bounds: a delay of 0 and a factor of 1.
// The tap offset answer follows the feature list as it stands at the call, turning true once 3 is
// in it.
TEST_F(configuration_patcher_test, fixed_answers_and_unknown_uids) {
  EXPECT_EQ(patcher_->get_frame_timeout_ms(first_uid), 10000u);
  EXPECT_EQ(patcher_->get_frame_rate_limit(first_uid), FLT_MAX);
  const trigger_range delay = patcher_->get_trigger_delay_range(first_uid);
  EXPECT_EQ(std::vector<std::uint32_t>({delay.minimum, delay.maximum, delay.valid}),
            (std::vector<std::uint32_t>{0, 0, 0}));
  const trigger_range factor = patcher_->get_trigger_factor_range(first_uid);
  EXPECT_EQ(std::vector<std::uint32_t>({factor.minimum, factor.maximum, factor.valid}),
            (std::vector<std::uint32_t>{1, 1, 0}));
  EXPECT_FALSE(patcher_->has_tap_offset_feature(first_uid));
  modes_[first_uid].features = {3};
  EXPECT_TRUE(patcher_->has_tap_offset_feature(first_uid));
  // An unknown uid and a missing current mode raise exceptions rather than error codes. The second
  // check holds only while no part is stamped earlier in this test.
  EXPECT_THROW(patcher_->reset_for_mode(0x1234, true), std::runtime_error);
  EXPECT_THROW(patcher_->set_exposure_time(1000, true), std::runtime_error);  // no part of any mode yet
}

// Only 0, -2 and -1 have codes of their own among these; the other failures share -1, and so does
// the positive 1, which must not pass for success. A result of -1 becomes -6, so the two sets of
// numbers must not be mixed.
TEST(patcher_error_code, maps_results_to_the_cameras_codes) {
  const std::vector<std::pair<int, int>> cases{{0, 0}, {-2, -4}, {-1, -6}, {-3, -1}, {-4, -1}, {-5, -1}, {1, -1}};
  for (const auto& [result, code] : cases) EXPECT_EQ(patcher_error_code(result), code) << result;
}

// These functions need neither a patcher nor a module. The exposures pin rounding to the nearest
// microsecond: 0.4 us gives 0 and 0.6 us gives 1, where cutting off the fraction would give 0 for
// both. The feature is found by its value 3, here in last place, whatever else the list holds.
TEST(patcher_pure_functions, read_the_configuration_alone) {
  configuration_data_t mode;
  const std::vector<std::pair<float, std::int32_t>> exposures{
      {0.001f, 1000}, {0.0000004f, 0}, {0.0000006f, 1}, {0.0f, 0}};
  for (const auto& [seconds, microseconds] : exposures) {
    mode.mode_meta.integration_length = seconds;
    EXPECT_EQ(exposure_time_us(mode), microseconds) << seconds;
  }
  mode.features = {0, 2, 4};
  EXPECT_FALSE(has_tap_offset_feature(mode));
  mode.features.push_back(3);
  EXPECT_TRUE(has_tap_offset_feature(mode));
}

}  // namespace
}  // namespace tessera
