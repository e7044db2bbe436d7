// The sample in process against the real library, OpenNI2 and the
// simulated-module plug-in: scenes, a counter jump, an unplug, no module
// and a failing start. Every call goes to the library itself; the table
// only notes the calls and lets the test act on the rack between them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "payload_builder.h"
#include "run_sample.h"
#include "sample_output.h"
#include "sim/module.h"
#include "sim/rack.h"
#include "tq/clock.h"
#include "tq/sanitizer_build.h"

namespace {

using sample_testing::expect_averages_near;
using sample_testing::expect_consistent_frames;
using sample_testing::read_sample_output;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

constexpr std::uint32_t single_mode = 0x0F01;
constexpr std::uint32_t dual_mode = 0x1000;
// Planar int16 depth over the wall: the single-frequency bound of 0x0F01,
// and the dual-frequency one of 0x1000 at 3000 mm.
constexpr double single_frequency_bound_mm = 2.0;
constexpr double dual_frequency_bound_mm = 6.0;

// The calls of one run, and what the test does just before one of them
// (given the call's name and the frames delivered so far).
struct call_journal {
  std::vector<std::string> calls;
  std::function<void(const std::string& call, int frames)> before;
  int frames = 0;
};
call_journal* journal = nullptr;

void note(const char* call) {
  if (journal->before) journal->before(call, journal->frames);
  journal->calls.emplace_back(call);
}

const c_api_table noted_library{
    [](tq720_device_event_callback connected, tq720_device_event_callback disconnected, void* user_data,
       const char* bundle, tq720_error_details_t* error) {
      note("initialize");
      return tq720_initialize(connected, disconnected, user_data, bundle, error);
    },
    [](tq720_handle** handle, const tq720_device_t* device, tq720_device_event_callback disconnected,
       void* user_data, tq720_error_details_t* error) {
      note("create");
      return tq720_create(handle, device, disconnected, user_data, error);
    },
    [](tq720_handle* handle, tq720_error_details_t* error) {
      note("start");
      return tq720_start(handle, error);
    },
    [](tq720_handle* handle, const tq720_frame_t** frame, std::int32_t timeout_ms, tq720_error_details_t* error) {
      note("get_last_frame");
      const bool delivered = tq720_get_last_frame(handle, frame, timeout_ms, error);
      if (delivered) ++journal->frames;
      return delivered;
    },
    [](tq720_handle* handle, tq720_error_details_t* error) {
      note("stop");
      return tq720_stop(handle, error);
    },
    [](tq720_handle* handle, tq720_error_details_t* error) {
      note("destroy");
      return tq720_destroy(handle, error);
    },
    [](tq720_error_details_t* error) {
      note("shutdown");
      return tq720_shutdown(error);
    },
};

class sample_streaming : public ::testing::Test {
 protected:
  sample_streaming() { journal = &journal_; }
  ~sample_streaming() override {
    journal = nullptr;
    sim::rack::instance().reset();
  }

  // A module of `image` showing a wall `wall_mm` away with the errors its
  // calibration of `uid` corrects.
  std::shared_ptr<sim::module> plug_wall(const char* image, std::uint32_t uid, double wall_mm) {
    uri_ = sim::rack::instance().plug("tq720a", image);
    auto module = sim::rack::instance().find(uri_);
    module->set_scene(tessera::testing::scene_for_calibration(tessera::testing::wall_at(wall_mm),
                                                              tessera::testing::image_calibration_entry(image, uid), {}));
    return module;
  }

  int run() { return run_sample(noted_library, out_, err_); }
  std::vector<std::string> lines_of_err() const {
    std::vector<std::string> lines;
    std::istringstream in(err_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Standard error holds one line: `prefix` and the library's message.
  void expect_one_failure_line(const std::string& prefix) const {
    const auto lines = lines_of_err();
    ASSERT_EQ(lines.size(), 1u) << err_.str();
    EXPECT_THAT(lines[0], StartsWith(prefix));
    EXPECT_GT(lines[0].size(), prefix.size());
  }

  call_journal journal_;
  std::string uri_;
  std::ostringstream out_;
  std::ostringstream err_;
  // A sanitizer build renders a VGA frame in about a second, which must stay
  // within the part time-out of the project clock.
  tq::clock::scoped_scale clock_{tq::testing::streaming_clock_scale(0.5)};
};

std::vector<std::string> calls_with_frames(std::size_t frames, const std::vector<std::string>& after) {
  std::vector<std::string> calls{"initialize", "create", "start"};
  calls.insert(calls.end(), frames, "get_last_frame");
  calls.insert(calls.end(), after.begin(), after.end());
  return calls;
}

TEST_F(sample_streaming, walls_print_their_distance_in_the_default_mode_of_the_calibration) {
  struct wall_case {
    const char* image;
    std::uint32_t uid;
    double wall_mm;
    double bound_mm;
  };
  for (const auto& c : {wall_case{"tq720a_single", single_mode, 1800.0, single_frequency_bound_mm},
                        wall_case{"tq720a_calibrated_1000", dual_mode, 3000.0, dual_frequency_bound_mm}}) {
    SCOPED_TRACE(c.image);
    out_.str("");
    journal_ = {};
    plug_wall(c.image, c.uid, c.wall_mm);
    EXPECT_EQ(run(), 0) << err_.str();
    const auto report = read_sample_output(out_.str());
    EXPECT_TRUE(report.starting && report.started);
    EXPECT_EQ(report.frames.size(), static_cast<std::size_t>(frames_to_stream));
    expect_consistent_frames(report);
    expect_averages_near(report, c.wall_mm, c.bound_mm);
    EXPECT_THAT(journal_.calls, ElementsAreArray(calls_with_frames(frames_to_stream, {"stop", "destroy", "shutdown"})));
    sim::rack::instance().reset();
  }
}

TEST_F(sample_streaming, a_counter_jump_prints_the_missed_frames_and_their_total) {
  constexpr std::uint32_t jump = 6;
  auto module = plug_wall("tq720a_single", single_mode, 1000.0);
  journal_.before = [&](const std::string& call, int frames) {
    if (call == "get_last_frame" && frames == 3) {
      sim::frame_faults faults;
      faults.counter_jump = jump;
      module->set_frame_faults(faults);
    }
  };
  EXPECT_EQ(run(), 0) << err_.str();
  const auto report = read_sample_output(out_.str());
  EXPECT_EQ(report.frames.size(), static_cast<std::size_t>(frames_to_stream));
  expect_consistent_frames(report);
  EXPECT_GE(report.total.value_or(0), static_cast<std::int32_t>(jump));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(sample_streaming, an_unplug_ends_the_frames_and_the_failed_stop_still_releases_the_camera) {
  plug_wall("tq720a_single", single_mode, 1000.0);
  journal_.before = [&](const std::string& call, int frames) {
    if (call == "get_last_frame" && frames == 3) {
      ASSERT_TRUE(sim::rack::instance().unplug(uri_));
    }
  };
  EXPECT_EQ(run(), -1);
  EXPECT_THAT(lines_of_err(),
              ElementsAreArray({"device is disconnected", "Failed to stop stream: device is disconnected"}));
  const auto report = read_sample_output(out_.str());
  ASSERT_GE(report.frames.size(), 3u);
  EXPECT_LT(report.frames.size(), static_cast<std::size_t>(frames_to_stream));
  expect_consistent_frames(report);
  EXPECT_THAT(journal_.calls,
              ElementsAreArray(calls_with_frames(report.frames.size() + 1, {"stop", "destroy", "shutdown"})));
}

TEST_F(sample_streaming, without_a_module_the_camera_is_not_made) {
  // The library waits 5 s of project time for a module to come.
  const tq::clock::scoped_scale fast(0.001);
  EXPECT_EQ(run(), -1);
  expect_one_failure_line("Failed to initialize device: ");
  EXPECT_EQ(out_.str(), "");
  EXPECT_THAT(journal_.calls, ElementsAreArray({"initialize", "create", "shutdown"}));
}

TEST_F(sample_streaming, a_transfer_failure_during_start_destroys_the_camera) {
  auto module = plug_wall("tq720a_single", single_mode, 1000.0);
  journal_.before = [&](const std::string& call, int) {
    if (call == "start") module->add_fault(sim::transfer_fault::every_transfer());
  };
  EXPECT_EQ(run(), -1);
  expect_one_failure_line("Failed to start stream: ");
  EXPECT_EQ(out_.str(), "Starting stream\n");
  EXPECT_THAT(journal_.calls, ElementsAreArray({"initialize", "create", "start", "destroy", "shutdown"}));
}

}  // namespace
