// Starting and stopping through the C entries on simulated modules: the
// state flags, the sensor's power and sequences in the module's journal,
// failures that leave the sensor powered down, stand-by and latched
// failures.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "source_paths.h"
#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

// The value equals tq280_stored from the fixture's modes. Both stand-by tests below run it on a
// tq280, and a frame call there ends with -4 instead of a frame.
constexpr std::uint32_t qvga_stored = 0xE000;

using streaming = testing::streaming_fixture;

// The steps share one handle and run in order, so each one starts from the state the step before
// it left. Moving or dropping a step changes what the later ones must answer.
TEST_F(streaming, start_and_stop_follow_the_state_table) {
  auto* handle = idle_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  using entry = bool (*)(tq720_handle*, tq720_error_details_t*);
  // A code of 0 means the call must return true, any other code that it must return false.
  // `before` defaults to an empty lambda because calling an unset std::function would throw.
  struct step {
    const char* name;
    entry call;
    std::int32_t code;
    std::string text;
    std::function<void()> before = [] {};
  };
  // "start again" leaves the camera streaming when the module is unplugged, so the next start
  // could be refused for two reasons. The expected text shows that the disconnection is reported
  // ahead of "device is already streaming".
  const std::vector<step> steps{
      {"stop when idle", tq720_stop, -1, "device is not streaming"},
      {"start", tq720_start, 0, "success"},
      {"start twice", tq720_start, -1, "device is already streaming"},
      {"stop", tq720_stop, 0, "success"},
      {"start again", tq720_start, 0, "success"},
      {"start after an unplug", tq720_start, -1, "device is disconnected", [this] { unplug_last(); }},
      {"stop after an unplug", tq720_stop, -1, "device is disconnected"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    error_record error;
    EXPECT_EQ(s.call(handle, &error), s.code == 0);
    expect_answer(error, s.code, s.text);
  }
}

TEST_F(streaming, a_start_power_cycles_a_restart_keeps_the_power_and_a_stop_powers_down_last) {
  auto* handle = idle_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  // Emptied before each phase, so that writes from creating the camera or from an earlier phase
  // can't satisfy or spoil the power checks.
  auto& journal = last_module().journal();
  journal.clear();
  error_record error;
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_TRUE(power_written());
  EXPECT_TRUE(last_module().streaming());

  // The restart a configuration change makes, on the caller's thread as the
  // change would run it.
  auto& camera = camera_fixture::camera(handle);
  // Cleared once for the pair: the power check after it covers the stop and the start together, so
  // neither half may touch the power registers.
  journal.clear();
  ASSERT_TRUE(camera.stop(true, &error)) << error.text();
  ASSERT_TRUE(camera.start(true, &error)) << error.text();
  EXPECT_FALSE(power_written());
  EXPECT_TRUE(last_module().sensor_enabled());

  journal.clear();
  ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  // One snapshot serves all the searches below, which keeps their iterators in the same container.
  const auto transfers = journal.transfers();
  const auto first_power = std::find_if(transfers.begin(), transfers.end(), is_power_write);
  // Needed before the range checks: with no power write the second range would be empty and
  // none_of would pass without testing anything.
  ASSERT_NE(first_power, transfers.end());
  // The stop sequence's sensor writes come first, and nothing after the power-down.
  EXPECT_TRUE(std::any_of(transfers.begin(), first_power, [](const sim::transfer_record& t) { return t.bus; }));
  EXPECT_TRUE(std::none_of(first_power, transfers.end(), [](const sim::transfer_record& t) { return t.bus; }));
  EXPECT_FALSE(last_module().sensor_enabled());
}

TEST_F(streaming, failures_after_the_power_up_leave_the_sensor_powered_down) {
  const tq::testing::temp_folder folder("streaming");
  const auto bundle = folder / "bundle";
  // The test works on a copy because it deletes a file, and other tests read the shared data
  // directory.
  std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
  // remove() returns false when there was no such file, so a renamed preset file fails here
  // instead of leaving the bundle intact.
  ASSERT_TRUE(std::filesystem::remove(bundle / "tq280_filter_presets.json"));
  struct failure_case {
    const char* name;
    std::function<tq720_handle*()> make;
    std::string text;
  };
  const std::vector<failure_case> cases{
      {"mode without its start sequence",
       [this] {
         auto* handle = idle_camera("tq720a", qvga_single);
         // Altered in the handler's configuration after idle_camera has already selected the mode,
         // so the absent sequence first matters at the start.
         camera(handle).handler().current_configuration().start_sequence = "absent.bin";
         return handle;
       },
       "Failed to configure device"},
      {"configuration task without filter presets",
       [&] {
         // idle_camera takes no bundle path, so this case creates the camera itself and repeats
         // the fixture's write of 0 to property 8.
         auto* handle = create_on(plug("tq720a"), bundle.c_str());
         EXPECT_TRUE(tq720_set_property(handle, 8, 0, nullptr));
         return handle;
       },
       "failed to load preset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* handle = c.make();
    ASSERT_NE(handle, nullptr);
    error_record error;
    EXPECT_FALSE(tq720_start(handle, &error));
    expect_answer(error, -1, c.text);
    EXPECT_FALSE(last_module().sensor_enabled());
    // Still idle: the next stop finds nothing to stop.
    EXPECT_FALSE(tq720_stop(handle, &error));
    expect_answer(error, -1, "device is not streaming");
    destroy(handle);
  }
}

TEST_F(streaming, no_calibrated_configuration_refuses_the_start_without_touching_the_power) {
  auto* handle = create("tq590a", "tq590a_no_calibration");
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(tq720_set_property(handle, 4, 1, nullptr));
  // Cleared after the camera is set up, so that the final check sees only what the refused start
  // wrote.
  last_module().journal().clear();
  error_record error;
  EXPECT_FALSE(tq720_start(handle, &error));
  expect_answer(error, -1, "current_configuration was not valid");
  EXPECT_FALSE(power_written());
}

// A "slave" mode waits for its trigger source: refused stream starts are
// retried for 30 s of project time; any other mode gives up at once.
TEST_F(streaming, refused_stream_starts_are_retried_only_by_a_slave_mode) {
  constexpr std::uint32_t qvga_slave = 0xEE02;
  {
    auto* handle = idle_camera("tq280", qvga_slave);
    ASSERT_NE(handle, nullptr);
    // Two refusals and then an accepted start make three attempts, which is the count of log lines
    // expected below.
    last_module().set_stream_faults(sim::stream_faults::starts_refused(2, ONI_STATUS_ERROR));
    testing::log_capture log;
    error_record error;
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    const auto lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Trying to start data collector..."), 3);
    // A frame must arrive as well: a start that succeeds on its third attempt has to leave a
    // working stream.
    const tq720_frame_t* frame = nullptr;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    destroy(handle);
  }
  {
    auto* handle = idle_camera("tq280", qvga_slave);
    ASSERT_NE(handle, nullptr);
    last_module().set_stream_faults(sim::stream_faults::starts_refused_for_good(ONI_STATUS_TIME_OUT));
    last_module().journal().clear();
    error_record error;
    // No frame is made: the retries' pauses may run far faster.
    const tq::clock::scoped_scale quick_retries(0.01);
    // At a scale of 0.01 the 30 s of project time pass in about 0.3 s of real time. A refusal by
    // time-out gives -4 with its own text, unlike the general error in the last case.
    EXPECT_FALSE(tq720_start(handle, &error));
    expect_answer(error, -4, "Failed to start stream: timeout");
    EXPECT_TRUE(power_written()) << "the sensor is powered down again";
  }
  auto* handle = idle_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  // A single refusal is enough: a second attempt would succeed, so a failing start proves that
  // there was none.
  last_module().set_stream_faults(sim::stream_faults::starts_refused(1, ONI_STATUS_ERROR));
  error_record error;
  EXPECT_FALSE(tq720_start(handle, &error));
  expect_answer(error, -1, "Failed to start stream");
}

TEST_F(streaming, a_take_as_stored_mode_stands_by_until_another_call_wakes_the_frame_call) {
  auto* handle = streaming_camera("tq280", qvga_stored);
  ASSERT_NE(handle, nullptr);
  std::atomic<bool> answered{false};
  error_record frame_error;
  // With a time-out of -1 only a waking call can end this wait, yet the answer is the same as for
  // a time-out. `frame_error` is read only after the join, so it needs no lock.
  std::thread frame_call([&] {
    const tq720_frame_t* frame = nullptr;
    EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &frame_error));
    EXPECT_EQ(frame, nullptr);
    answered = true;
  });
  // A waking call that comes first wakes nobody; the next one will.
  while (!answered) {
    const tq720_configuration_info_t* current = nullptr;
    EXPECT_TRUE(tq720_get_current_configuration(handle, &current, nullptr));
  }
  frame_call.join();
  expect_answer(frame_error, -4, "A timeout occured");
}

// A call that does not wake (a property read) waits behind a frame call
// standing by and leaves its wait alone: the frame call answers after its
// whole time-out, and only then does the read go in.
TEST_F(streaming, a_non_waking_call_waits_behind_a_standing_by_frame_call) {
  auto* handle = streaming_camera("tq280", qvga_stored);
  ASSERT_NE(handle, nullptr);
  // Project time: 10 s last about 2 s of real time on the fixture's 0.2 clock.
  constexpr auto standing_by = std::chrono::milliseconds(10'000);
  tq::clock::time_point frame_call_began;
  tq::clock::time_point frame_call_ended;
  error_record frame_error;
  std::thread frame_call([&] {
    const tq720_frame_t* frame = nullptr;
    frame_call_began = tq::clock::now();
    EXPECT_FALSE(tq720_get_last_frame(handle, &frame, static_cast<std::int32_t>(standing_by.count()), &frame_error));
    frame_call_ended = tq::clock::now();
  });
  while (!camera(handle).gate().held()) std::this_thread::yield();
  // The frame call holds the gate by now, so the read is certain to come second. Starting from 1
  // makes the 0 that idle_camera stored distinguishable from a value never written.
  std::uint32_t value = 1;
  error_record error;
  EXPECT_TRUE(tq720_get_property(handle, 8, &value, &error)) << error.text();
  const auto read_ended = tq::clock::now();
  EXPECT_EQ(value, 0u);
  frame_call.join();
  expect_answer(frame_error, -4, "A timeout occured");
  EXPECT_GE(frame_call_ended - frame_call_began, standing_by);
  // Measured from before the frame call, and taken before the join: a read that slipped in early
  // would give less than the full 10 s.
  EXPECT_GE(read_ended - frame_call_began, standing_by);
}

TEST_F(streaming, a_latched_failure_fails_the_stop_and_keeps_the_camera_streaming) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  sim::frame_faults stall;
  stall.stall = true;
  // Set once the stream runs, so the start itself succeeds and the failure arises while frames are
  // awaited.
  last_module().set_frame_faults(stall);
  const tq720_frame_t* frame = nullptr;
  error_record error;
  // Frames already complete may come first.
  while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) {
  }
  expect_answer(error, -7, "hardware is unresponsive");
  // The order matters: `error` keeps the answer of the last call, the start. Its "device is
  // already streaming" shows that the failed stop left the camera in the streaming state.
  for (const auto call : {tq720_stop, tq720_start}) {
    EXPECT_FALSE(call(handle, &error));
  }
  EXPECT_EQ(error.text(), "device is already streaming");
  // The stop fails the same way again, so reporting the failure doesn't clear it.
  EXPECT_FALSE(tq720_stop(handle, &error));
  expect_answer(error, -7, "hardware is unresponsive");
  // Even with a time-out of 0 the answer is the latched -7, not the -4 of a time-out.
  EXPECT_FALSE(tq720_get_last_frame(handle, &frame, 0, &error));
  expect_answer(error, -7, "hardware is unresponsive");
}

}  // namespace
}  // namespace tessera
