// Changing the configuration of a streaming camera through
// tq720_set_configuration_uid: the collector kept where the frame layout
// allows, a restart without a power cycle where it does not, stand-by for
// take-as-stored modes, the refusals, and the camera operations a
// streaming camera refuses.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "source_paths.h"
#include "streaming_fixture.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

const std::string caller_bundle = std::string(TQ_DATA_DIR) + "/caller_bundle_dir";

class configuration_change : public testing::streaming_fixture {
 protected:
  static bool change(tq720_handle* handle, std::uint32_t uid, error_record& error) {
    return tq720_set_configuration_uid(handle, uid, &error);
  }
  // A frame of `uid`, with the payload size of that mode.
  void expect_frame_of(tq720_handle* handle, std::uint32_t uid) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    const tq720_extra_data_t* extra = nullptr;
    ASSERT_TRUE(tq720_get_extra_data(handle, &extra, &error)) << error.text();
    EXPECT_EQ(extra->uid, uid);
    EXPECT_EQ(frame->raw_size, camera(handle).handler().configuration_for_uid(uid).payload_size);
  }
};

TEST_F(configuration_change, the_current_uid_touches_nothing_and_an_unknown_uid_is_refused) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  last_module().journal().clear();
  error_record error;
  EXPECT_TRUE(change(handle, qvga_single, error));
  expect_answer(error, 0, "success");
  EXPECT_EQ(last_module().journal().transfer_count(), 0u);

  EXPECT_FALSE(change(handle, 0x1234, error));
  expect_answer(error, -1, "unknown uid");
  expect_frame_of(handle, qvga_single);
}

TEST_F(configuration_change, an_equal_layout_keeps_the_stream_and_another_restarts_it_without_a_power_cycle) {
  // Real time: a large frame under a sanitizer outlasts the fast clock's part time-out.
  const tq::clock::scoped_scale real_time(1.0);
  struct change_case {
    const char* family;
    std::uint32_t from;
    std::uint32_t to;
    bool collector_kept;
    std::int64_t period_us;  // of the target mode
  };
  const std::vector<change_case> cases{{"tq280", tq280_movable, tq280_movable_twin, true, 16'667},
                                       {"tq720a", vga_single, qvga_single, false, 16'667}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    auto* handle = streaming_camera(c.family, c.from);
    ASSERT_NE(handle, nullptr);
    expect_frame_of(handle, c.from);
    // A kept collector starts no stream: the change succeeds although the
    // module would refuse every start.
    if (c.collector_kept) last_module().set_stream_faults(sim::stream_faults::starts_refused_for_good(1));
    last_module().journal().clear();
    error_record error;
    ASSERT_TRUE(change(handle, c.to, error)) << error.text();
    // Only the register switch of a kept stream cycles the sensor's power.
    EXPECT_EQ(power_written(), c.collector_kept);
    expect_frame_of(handle, c.to);
    expect_frame_of(handle, c.to);
    EXPECT_NEAR(frame_spacing_us(handle), c.period_us, 1);
    destroy(handle);
  }
}

// A recording goes on through a change that keeps the stream: the target's
// parts carry the target's uid from its first on, with no frame call between.
TEST_F(configuration_change, a_kept_stream_records_the_targets_parts_under_the_targets_uid) {
  const tq::clock::scoped_scale real_time(1.0);
  const tq::testing::temp_folder folder("configuration_change");
  const tq::testing::scoped_working_directory inside(folder.path());
  const auto recorded = [](std::uint32_t uid) {
    const std::string prefix = fmt::format("uid{:08X}_", uid);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
  };
  auto* handle = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
  expect_frame_of(handle, tq280_movable);
  ASSERT_TRUE(change(handle, tq280_movable_twin, error)) << error.text();
  // Parts of the source in flight at the change keep its uid; far more than
  // those under the source's uid means the target's are named after it.
  constexpr std::size_t far_more = 20;
  const std::size_t source_parts = recorded(tq280_movable);
  while (recorded(tq280_movable_twin) == 0 && recorded(tq280_movable) < source_parts + far_more) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(recorded(tq280_movable_twin), 0u) << "the target's parts are recorded under the source's uid";
  destroy(handle);
}

TEST_F(configuration_change, a_take_as_stored_mode_stands_by_without_a_collector_until_changed_back) {
  auto* handle = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(handle, nullptr);
  auto& camera = camera_fixture::camera(handle);
  error_record error;
  ASSERT_TRUE(change(handle, tq280_stored, error)) << error.text();
  EXPECT_TRUE(camera.gate().standing_by());
  EXPECT_EQ(camera.collector(), nullptr);

  ASSERT_TRUE(change(handle, tq280_movable, error)) << error.text();
  EXPECT_FALSE(camera.gate().standing_by());
  EXPECT_NE(camera.collector(), nullptr);
  expect_frame_of(handle, tq280_movable);
}

// A take-as-stored mode has no runtime exposure: entered by a start or by a
// change while streaming, an exposure change is refused at once and writes
// no register of the mode streamed before.
TEST_F(configuration_change, a_take_as_stored_mode_refuses_an_exposure_at_once_on_both_ways_in) {
  auto* started = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(started, nullptr);
  expect_frame_of(started, tq280_movable);
  error_record error;
  ASSERT_TRUE(tq720_stop(started, &error)) << error.text();
  ASSERT_TRUE(change(started, tq280_stored, error)) << error.text();
  ASSERT_TRUE(tq720_start(started, &error)) << error.text();
  auto& started_module = last_module();

  auto* changed = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(changed, nullptr);
  expect_frame_of(changed, tq280_movable);
  ASSERT_TRUE(change(changed, tq280_stored, error)) << error.text();
  auto& changed_module = last_module();

  for (auto [handle, module] : {std::pair{started, &started_module}, std::pair{changed, &changed_module}}) {
    SCOPED_TRACE(handle == started ? "started" : "changed");
    module->journal().clear();
    EXPECT_FALSE(tq720_set_exposure_time(handle, 1000, &error));
    expect_answer(error, -1, "failed to set exposure");
    EXPECT_EQ(module->journal().transfer_count(), 0u);
  }
}

TEST_F(configuration_change, an_uncalibrated_mode_is_refused_when_only_calibrated_ones_are_listed) {
  auto* handle = create_on(plug("tq590a"), caller_bundle.c_str());
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(handle, 8, 0, &error)) << error.text();
  ASSERT_TRUE(tq720_set_property(handle, 4, 1, &error)) << error.text();
  ASSERT_TRUE(tq720_set_configuration_uid(handle, 0x5901, &error)) << error.text();
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_FALSE(change(handle, 0x5903, error));
  expect_answer(error, -1,
                "the configuration name exists, but is not calibrated, and you requested calibrated_only "
                "configurations");
}

TEST_F(configuration_change, a_failed_processor_set_up_answers_with_its_record) {
  const tq::testing::temp_folder folder("configuration_change");
  const auto bundle = folder / "bundle";
  std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
  ASSERT_TRUE(std::filesystem::remove(bundle / "tq280_filter_presets.json"));
  // A take-as-stored mode starts without the processor set-up that fails.
  auto* handle = create_on(plug("tq280"), bundle.c_str());
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(handle, 8, 0, &error)) << error.text();
  ASSERT_TRUE(tq720_set_configuration_uid(handle, tq280_stored, &error)) << error.text();
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_FALSE(change(handle, tq280_movable, error));
  expect_answer(error, -1, "failed to load preset");
}

// The presets document holds only the presets the modes name. A mode naming
// one it lacks fails its start with the selection's record; one preset that
// cannot be read fails every start, also of modes that never select it.
TEST_F(configuration_change, a_missing_or_unreadable_filter_preset_fails_the_start_with_its_record) {
  struct preset_case {
    const char* name;
    std::function<void(nlohmann::json& presets)> spoil;
    const char* text;
  };
  const std::vector<preset_case> cases{
      {"the mode's post preset missing",
       [](nlohmann::json& presets) {
         auto kept = nlohmann::json::array();
         for (const auto& preset : presets) {
           if (preset.at("id") != 2) kept.push_back(preset);
         }
         presets = std::move(kept);
       },
       "failed to select filter preset"},
      {"an unreadable preset no mode selects",
       [](nlohmann::json& presets) { presets.push_back({{"id", 4}, {"name", "unreadable"}}); },
       "failed to load json filter presets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tq::testing::temp_folder folder("configuration_change");
    const auto bundle = folder / "bundle";
    std::filesystem::copy(std::string(TQ_DATA_DIR) + "/bundle_dir", bundle, std::filesystem::copy_options::recursive);
    const auto document_path = bundle / "tq280_filter_presets.json";
    nlohmann::json document = nlohmann::json::parse(std::ifstream(document_path));
    c.spoil(document.at("tq280_filter_presets").at("presets"));
    std::ofstream(document_path, std::ios::trunc) << document.dump(2);

    // Depth processing on (the default): the mode's processor selects its presets.
    auto* handle = create_on(plug("tq280"), bundle.c_str());
    ASSERT_NE(handle, nullptr);
    error_record error;
    ASSERT_TRUE(tq720_set_configuration_uid(handle, tq280_movable, &error)) << error.text();
    EXPECT_FALSE(tq720_start(handle, &error));
    expect_answer(error, -1, c.text);
    destroy(handle);
  }
}

TEST_F(configuration_change, a_disconnected_or_failed_stream_refuses_the_change) {
  struct refusal {
    const char* name;
    std::function<void(tq720_handle*)> spoil;
    std::int32_t code;
    std::string text;
  };
  const auto latch = [this](sim::frame_faults faults) {
    return [this, faults](tq720_handle* handle) {
      last_module().set_frame_faults(faults);
      const tq720_frame_t* frame = nullptr;
      // Frames already complete may come first.
      while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
      }
    };
  };
  sim::frame_faults stall;
  stall.stall = true;
  const std::vector<refusal> refusals{
      {"unplugged", [this](tq720_handle*) { unplug_last(); }, -1,
       "changing configuration cannot be called when stream is not active"},
      {"stalled", latch(stall), -7, "hardware is unresponsive"},
      {"overheated",
       [this](tq720_handle* handle) {
         last_module().set_temperatures(25.0, 200.0);
         const tq720_frame_t* frame = nullptr;
         while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
         }
       },
       -5, "device has overheated."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto* handle = streaming_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    r.spoil(handle);
    error_record error;
    EXPECT_FALSE(change(handle, vga_single, error));
    expect_answer(error, r.code, r.text);
    destroy(handle);
  }
}

TEST_F(configuration_change, a_streaming_camera_refuses_what_only_an_idle_one_may_change) {
  const tq::testing::temp_folder folder("configuration_change");
  const tq::testing::scoped_working_directory inside(folder.path());
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  const std::vector<std::uint8_t> calibration(16, 0);
  struct refusal {
    const char* name;
    std::function<bool(error_record&)> call;
    std::string text;
  };
  const std::vector<refusal> refusals{
      {"property 8", [&](error_record& e) { return tq720_set_property(handle, 8, 1, &e); },
       "cannot change property state while stream is active."},
      {"calibration import",
       [&](error_record& e) {
         return tq720_set_raw_calibration_data(handle, calibration.data(), calibration.size(), &e);
       },
       "cannot set raw calibration data when device is streaming"},
      {"performance monitoring",
       [&](error_record& e) { return tq720_set_performance_monitoring_property(handle, 1, 0, &e); },
       "cannot set performance monitoring property when device is streaming"},
      {"property 101 while a buffered recording is written",
       [&](error_record& e) {
         EXPECT_TRUE(tq720_set_property(handle, 102, 1, &e)) << e.text();
         EXPECT_TRUE(tq720_set_property(handle, 101, 1, &e)) << e.text();
         // Buffered parts are written only when the recording ends. The
         // first frame call may take a frame completed before the switch, the
         // second one published after it; the third frame's part was read
         // after that publication, so it is in the buffer.
         for (int frame_call = 0; frame_call < 3; ++frame_call) {
           const tq720_frame_t* frame = nullptr;
           EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &e)) << e.text();
         }
         return tq720_set_property(handle, 101, 1, &e);
       },
       "cannot change property state while writing raw data."},
      {"property 102 while 101 is on", [&](error_record& e) { return tq720_set_property(handle, 102, 0, &e); },
       "cannot change property state while writing raw data."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    error_record error;
    EXPECT_FALSE(r.call(error));
    expect_answer(error, -1, r.text);
  }
  // Properties 100 to 102 change while streaming.
  error_record error;
  EXPECT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
  EXPECT_TRUE(tq720_set_property(handle, 100, 0, &error)) << error.text();
  // The recording is written into the temporary folder before it goes.
  destroy(handle);
}

}  // namespace
}  // namespace tessera
