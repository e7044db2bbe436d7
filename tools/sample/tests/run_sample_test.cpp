// The sample's run over a scripted C interface: the failures a real module
// cannot be made to give, and frames built by hand.
#include "run_sample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

// What the scripted library answers, and the calls it saw.
struct library_script {
  bool initialize_fails = false;
  bool stop_fails = false;
  // The frame call hands these ids out in order, one for each call.
  std::vector<std::uint32_t> frame_ids;  // then the frame call fails
  std::vector<std::string> calls;
  std::vector<std::int32_t> timeouts;
  bool shutdown_given_error_record = false;

  // Index into frame_ids of the next frame to deliver; once it equals the size of frame_ids, each
  // further frame call fails.
  std::size_t next_frame = 0;
  // Four equal samples fill the 2 x 2 plane, so the expected average is exactly 1200.
  std::vector<std::int16_t> depth = std::vector<std::int16_t>(4, 1200);
  // The frame call gives out pointers to this and to the frame below, so both live in the script
  // rather than in the call.
  tq720_configuration_info_t configuration{};
  tq720_frame_t frame{};
};

// The table holds plain function pointers, whose lambdas can capture nothing, so they reach the
// running test's script through this pointer. It is null outside a test.
library_script* script = nullptr;
// The scripted calls hand this value out and compare it but do not dereference it, so no object
// needs to exist there.
tq720_handle* const scripted_handle = reinterpret_cast<tq720_handle*>(0x1000);

// Notes the call before deciding its result, so failing calls appear in the list too. The error
// record is written only on failure, which is why a call that succeeds may be given a null one.
bool answer(const char* call, bool fails, tq720_error_details_t* error, const char* message) {
  script->calls.emplace_back(call);
  if (!fails) return true;
  *error = {-1, message};
  return false;
}

// The entries are matched to the table's members by position, so their order matters.
const c_api_table scripted_api{
    [](tq720_device_event_callback, tq720_device_event_callback, void*, const char*, tq720_error_details_t* error) {
      return answer("initialize", script->initialize_fails, error, "no OpenNI2");
    },
    [](tq720_handle** handle, const tq720_device_t*, tq720_device_event_callback, void*,
       tq720_error_details_t* error) {
      *handle = scripted_handle;
      return answer("create", false, error, "");
    },
    [](tq720_handle*, tq720_error_details_t* error) { return answer("start", false, error, ""); },
    [](tq720_handle*, const tq720_frame_t** frame, std::int32_t timeout_ms, tq720_error_details_t* error) {
      script->timeouts.push_back(timeout_ms);
      // Decided before next_frame moves on. With ids {10, 11, 13, 12} the fourth call still
      // delivers 12, and the fifth one fails.
      const bool ends = script->next_frame == script->frame_ids.size();
      if (!ends) {
        script->configuration.width = 2;
        script->configuration.height = 2;
        script->frame.frame_id = script->frame_ids[script->next_frame++];
        // Widened before multiplying: 1000 times 0x80000000 is 2147483648000, which does not fit
        // in 32 bits.
        script->frame.timestamp = std::uint64_t{1000} * script->frame.frame_id;
        script->frame.configuration = &script->configuration;
        script->frame.outputs[1] = {script->depth.data(), script->depth.size()};
        *frame = &script->frame;
      }
      return answer("get_last_frame", ends, error, "device is disconnected");
    },
    [](tq720_handle* handle, tq720_error_details_t* error) {
      EXPECT_EQ(handle, scripted_handle);
      return answer("stop", script->stop_fails, error, "device is disconnected");
    },
    [](tq720_handle* handle, tq720_error_details_t* error) {
      EXPECT_EQ(handle, scripted_handle);
      return answer("destroy", false, error, "");
    },
    [](tq720_error_details_t* error) {
      // The sample is expected to pass null here, so the call is scripted to succeed and leaves
      // the record alone.
      script->shutdown_given_error_record = error != nullptr;
      return answer("shutdown", false, error, "");
    },
};

class run_sample_scripted : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with an empty script and
  // empty streams.
  run_sample_scripted() { script = &script_; }
  ~run_sample_scripted() override { script = nullptr; }
  int run() { return run_sample(scripted_api, out_, err_); }

  library_script script_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// `frames` counts frame calls, not delivered frames: a call that fails at the end of the script
// must be included.
std::vector<std::string> calls_with_frames(std::vector<std::string> before, std::size_t frames,
                                           const std::vector<std::string>& after) {
  before.insert(before.end(), frames, "get_last_frame");
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

TEST_F(run_sample_scripted, a_failing_initialize_shuts_down_and_ends_with_minus_one) {
  script_.initialize_fails = true;
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(err_.str(), "Failed initialize library: no OpenNI2\n");
  EXPECT_EQ(out_.str(), "");
  // A failed initialize must still be paired with a shutdown, and no camera call may come between
  // them.
  EXPECT_THAT(script_.calls, ElementsAreArray({"initialize", "shutdown"}));
  EXPECT_FALSE(script_.shutdown_given_error_record);
}

TEST_F(run_sample_scripted, a_failing_stop_destroys_the_camera_before_the_shutdown) {
  script_.stop_fails = true;
  script_.frame_ids.assign(frames_to_stream, 0);
  // Consecutive ids from 0 leave no gap, so the failed stop is the only thing to reach standard
  // error.
  for (std::size_t i = 0; i < script_.frame_ids.size(); ++i) script_.frame_ids[i] = static_cast<std::uint32_t>(i);
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(err_.str(), "Failed to stop stream: device is disconnected\n");
  EXPECT_THAT(script_.calls, ElementsAreArray(calls_with_frames({"initialize", "create", "start"}, frames_to_stream,
                                                                {"stop", "destroy", "shutdown"})));
  // The total is printed although the stop fails and the run ends with -1.
  EXPECT_TRUE(out_.str().ends_with("Total missed frames: 0\n"));
}

TEST_F(run_sample_scripted, frames_print_in_order_and_a_failed_frame_call_ends_the_loop) {
  // From 11 to 13 the gap is 13 - 11 - 1 = 1, a missed frame. From 13 to 12 it is -2, which goes
  // to standard error and is left out of the total.
  script_.frame_ids = {10, 11, 13, 12};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out_.str(),
            "Starting stream\n"
            "Stream started\n"
            "Received frame 0 with timestamp: 10000 and frame_id: 10\n"
            "Average distance of valid depth: 1200 millimeters\n"
            "Received frame 1 with timestamp: 11000 and frame_id: 11\n"
            "Average distance of valid depth: 1200 millimeters\n"
            "Received frame 2 with timestamp: 13000 and frame_id: 13\n"
            "missed frames since last call: 1\n"
            "Average distance of valid depth: 1200 millimeters\n"
            "Received frame 3 with timestamp: 12000 and frame_id: 12\n"
            "Average distance of valid depth: 1200 millimeters\n"
            "Total missed frames: 1\n");
  EXPECT_EQ(err_.str(),
            "There is something wrong with missed frames: -2\n"
            "device is disconnected\n");
  // Four delivered frames and the failing call make five. That failure ends the loop only: the
  // stop still follows and the run returns 0.
  EXPECT_THAT(script_.calls,
              ElementsAreArray(calls_with_frames({"initialize", "create", "start"}, 5, {"stop", "destroy", "shutdown"})));
  EXPECT_THAT(script_.timeouts, ::testing::Each(-1));
}

TEST_F(run_sample_scripted, ids_and_time_stamps_print_signed) {
  // The lowest id whose top bit is set: read as a signed 32-bit number it is -2147483648, while
  // the 64-bit time stamp stays positive.
  script_.frame_ids = {0x80000000u};
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out_.str().find("Received frame 0 with timestamp: 2147483648000 and frame_id: -2147483648\n"),
            std::string::npos)
      << out_.str();
}

TEST_F(run_sample_scripted, stops_after_25_frames) {
  // Five ids more than the sample should take, so that the end of the loop comes from its own
  // limit and not from a failing frame call.
  script_.frame_ids.assign(frames_to_stream + 5, 1);
  for (std::size_t i = 0; i < script_.frame_ids.size(); ++i) script_.frame_ids[i] = static_cast<std::uint32_t>(i);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(script_.next_frame, static_cast<std::size_t>(frames_to_stream));
  EXPECT_EQ(err_.str(), "");
  EXPECT_NE(out_.str().find("Received frame 24 with timestamp: 24000 and frame_id: 24\n"), std::string::npos);
}

}  // namespace
