// How a recording reports the parts it could not write, through the C
// entries: property 107 counts a part as soon as its write failed, buffered
// as direct, with no frame call after it; once its parts are written the
// recording logs its closing lines (the last file written, the parts not
// written), also when the camera is destroyed with property 101 still on.
#include <gmock/gmock.h>
#include <spdlog/common.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using namespace testing::streaming_modes;
using spdlog::level::err;
using spdlog::level::info;
using testing::error_record;
using testing::frame_timeout_ms;

// The part whose file cannot be written: a symbolic link stands at its name.
constexpr int unwritable_part = 3;
// Frame calls while recording: each hands out a frame of its own, so at
// least this many parts were recorded.
constexpr int recorded_frames = 6;

std::string part_name(bool buffered, int number) {
  return fmt::format("uid{:08X}_fn{:04d}_{}_raw.bin", tq280_movable, number, buffered ? 'b' : 'd');
}

// The highest number among the recorded files in the working directory.
int last_file_number() {
  int last = -1;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with("_raw.bin")) {
      last = std::max(last, std::stoi(name.substr(name.find("_fn") + 3, 4)));
    }
  }
  return last;
}

class recording_end : public testing::streaming_fixture {
 protected:
  // A camera recording into the working directory, where one part's name is
  // taken by a link, after `recorded_frames` frame calls.
  tq720_handle* recording_camera(bool buffered) {
    fs::create_symlink("elsewhere.bin", part_name(buffered, unwritable_part));
    auto* handle = idle_camera("tq280", tq280_movable);
    if (handle == nullptr) return nullptr;
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 102, buffered ? 1 : 0, &error)) << error.text();
    EXPECT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    for (int i = 0; i < recorded_frames; ++i) frame(handle);
    return handle;
  }
  static void frame(tq720_handle* handle) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
  }
  static std::uint32_t not_written(tq720_handle* handle) {
    std::uint32_t count = 0;
    error_record error;
    EXPECT_TRUE(tq720_get_property(handle, TQ720_PROPERTY_RAW_PARTS_NOT_WRITTEN, &count, &error)) << error.text();
    return count;
  }
  // Property 101 off; the frame call hands the switch to the collector.
  static void switch_off(tq720_handle* handle) {
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
    frame(handle);
  }

  const tq::testing::temp_folder folder_{"recording_end"};
  const tq::testing::scoped_working_directory in_folder_{folder_.path()};
  const testing::scoped_log_level level_{info};
  const testing::log_capture log_;
};

class parts_not_written : public recording_end, public ::testing::WithParamInterface<bool> {};

TEST_P(parts_not_written, are_counted_as_their_write_fails) {
  const bool buffered = GetParam();
  auto* handle = recording_camera(buffered);
  ASSERT_NE(handle, nullptr);
  switch_off(handle);
  // A buffered part is written after the last frame call.
  ASSERT_TRUE(
      log_.wait_for(err, "[data_collector::write_raw_data] Open File error ./" + part_name(buffered, unwritable_part)));
  EXPECT_EQ(not_written(handle), 1u);
  destroy(handle);
}

// The count is the last recording's through a stop and a start without
// recording, until a new recording starts.
TEST_P(parts_not_written, stay_counted_until_a_new_recording_starts) {
  const bool buffered = GetParam();
  auto* handle = recording_camera(buffered);
  ASSERT_NE(handle, nullptr);
  switch_off(handle);
  ASSERT_TRUE(log_.wait_for(err, "1 raw parts could not be written"));
  error_record error;
  ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  EXPECT_EQ(not_written(handle), 1u) << "stopped";
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  EXPECT_EQ(not_written(handle), 1u) << "started again";
  frame(handle);
  EXPECT_EQ(not_written(handle), 1u) << "after a frame";

  fs::remove(part_name(buffered, unwritable_part));
  ASSERT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
  // The first call hands the switch over; the frame of the second was
  // completed after it, so the new recording has started.
  frame(handle);
  frame(handle);
  EXPECT_EQ(not_written(handle), 0u) << "a new recording";
  destroy(handle);
}

INSTANTIATE_TEST_SUITE_P(direct_and_buffered, parts_not_written, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "buffered" : "direct"; });

enum class ending { switched_off, destroyed, stopped_and_destroyed, stopped_and_switched_off };

struct ending_case {
  const char* name;
  bool buffered;
  ending how;
};

void PrintTo(const ending_case& c, std::ostream* out) { *out << c.name; }

class recording_ends : public recording_end, public ::testing::WithParamInterface<ending_case> {};

TEST_P(recording_ends, with_its_closing_lines_once_its_parts_are_written) {
  const ending_case c = GetParam();
  auto* handle = recording_camera(c.buffered);
  ASSERT_NE(handle, nullptr);
  error_record error;
  switch (c.how) {
    case ending::switched_off:
      switch_off(handle);
      break;
    case ending::destroyed:
      destroy(handle);
      break;
    case ending::stopped_and_destroyed:
      ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
      destroy(handle);
      break;
    case ending::stopped_and_switched_off:
      ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
      ASSERT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
      break;
  }

  ASSERT_TRUE(log_.wait_for(err, "1 raw parts could not be written"));
  EXPECT_TRUE(log_.contains(
      info, fmt::format("{}_mode last file index is {}", c.buffered ? "buffered" : "direct", last_file_number())));
}

INSTANTIATE_TEST_SUITE_P(
    endings, recording_ends,
    ::testing::Values(ending_case{"switched_off_direct", false, ending::switched_off},
                      ending_case{"switched_off_buffered", true, ending::switched_off},
                      ending_case{"destroyed_direct", false, ending::destroyed},
                      ending_case{"destroyed_buffered", true, ending::destroyed},
                      ending_case{"stopped_and_destroyed_direct", false, ending::stopped_and_destroyed},
                      ending_case{"stopped_and_destroyed_buffered", true, ending::stopped_and_destroyed},
                      ending_case{"stopped_and_switched_off_direct", false, ending::stopped_and_switched_off},
                      ending_case{"stopped_and_switched_off_buffered", true, ending::stopped_and_switched_off}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera
