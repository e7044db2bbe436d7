// Recording a streaming camera's parts and playing them back through the C
// entries, in a working directory of the test's own.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

using part_bytes = std::vector<std::uint8_t>;

constexpr std::size_t recorded_parts = 5;

part_bytes contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parts recorded in the working directory, by name.
std::vector<fs::path> recordings() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("uid00000F02_fn")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class recording_playback : public testing::streaming_fixture {
 protected:
  const tq::testing::temp_folder folder_{"recording"};
  const tq::testing::scoped_working_directory in_folder_{folder_.path()};

  static part_bytes raw_bytes(const tq720_frame_t& frame) {
    const auto* bytes = static_cast<const std::uint8_t*>(frame.raw_data);
    return {bytes, bytes + frame.raw_size};
  }
  static const tq720_frame_t* next_frame(tq720_handle* handle) {
    const tq720_frame_t* frame = nullptr;
    error_record error;
    EXPECT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    return frame;
  }
  // Records parts of 0x0F02 until `recorded_parts` files exist, then copies
  // the first of them into ./testdata; answers their bytes in name order.
  std::vector<part_bytes> record_test_data() {
    auto* handle = streaming_camera("tq720a", qvga_single);
    EXPECT_NE(handle, nullptr);
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
    while (recordings().size() < recorded_parts) EXPECT_NE(next_frame(handle), nullptr);
    EXPECT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
    destroy(handle);
    fs::create_directory("testdata");
    std::vector<part_bytes> parts;
    const auto files = recordings();
    for (std::size_t i = 0; i < recorded_parts; ++i) {
      fs::copy_file(files[i], fs::path("testdata") / files[i].filename());
      parts.push_back(contents(files[i]));
    }
    return parts;
  }
  // A camera of a new module showing another wall, playing ./testdata back.
  tq720_handle* playing_camera() {
    auto* handle = streaming_camera("tq720a", qvga_single);
    if (handle == nullptr) return nullptr;
    sim::scene::scene farther;
    farther.planes.push_back({{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}, 0.5});
    last_module().set_scene(farther);
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 100, 1, &error)) << error.text();
    return handle;
  }
};

TEST_F(recording_playback, recorded_parts_play_back_with_the_live_timestamps) {
  const auto parts = record_test_data();
  ASSERT_EQ(parts.size(), recorded_parts);
  EXPECT_TRUE(
      std::all_of(parts.begin(), parts.end(), [&](const part_bytes& p) { return p.size() == parts[0].size(); }));

  auto* handle = playing_camera();
  ASSERT_NE(handle, nullptr);
  const auto recorded = [&](const tq720_frame_t& frame) {
    return std::find(parts.begin(), parts.end(), raw_bytes(frame));
  };
  // The switch takes effect at the next frame call: a frame read before it,
  // and one whose part was in flight then, stay live.
  constexpr int frames_read_before_the_switch = 2;
  const tq720_frame_t* frame = next_frame(handle);
  for (int live = 0; frame != nullptr && recorded(*frame) == parts.end(); ++live) {
    ASSERT_LT(live, frames_read_before_the_switch) << "playback never began";
    frame = next_frame(handle);
  }
  std::optional<std::uint64_t> previous_timestamp;
  std::set<std::size_t> played;
  // More frames than files: a timestamp read from the files would repeat.
  for (std::size_t i = 0; i < 3 * recorded_parts; ++i, frame = next_frame(handle)) {
    ASSERT_NE(frame, nullptr);
    const auto match = recorded(*frame);
    ASSERT_NE(match, parts.end()) << "frame " << i << " is not a recorded part";
    played.insert(static_cast<std::size_t>(match - parts.begin()));
    if (previous_timestamp) {
      EXPECT_GT(frame->timestamp, *previous_timestamp);
    }
    previous_timestamp = frame->timestamp;
  }
  EXPECT_GT(played.size(), 1u);
}

TEST_F(recording_playback, a_truncated_file_is_left_out_and_no_live_part_is_played_back) {
  const auto parts = record_test_data();
  ASSERT_EQ(parts.size(), recorded_parts);
  const auto files = recordings();
  const fs::path truncated = fs::path("testdata") / files[2].filename();
  fs::resize_file(truncated, parts[2].size() / 2);

  const testing::log_capture capture;
  auto* handle = playing_camera();
  ASSERT_NE(handle, nullptr);
  const std::string left_out = "recorded part ./" + truncated.string() + " is left out of the playback";
  const auto logged = [&] {
    const auto texts = capture.texts();
    return std::find(texts.begin(), texts.end(), left_out) != texts.end();
  };
  // Frames read before the switch, and one in flight then, may be live.
  while (!logged()) ASSERT_NE(next_frame(handle), nullptr);
  ASSERT_NE(next_frame(handle), nullptr);
  for (std::size_t i = 0; i < 2 * recorded_parts; ++i) {
    const tq720_frame_t* frame = next_frame(handle);
    ASSERT_NE(frame, nullptr);
    const auto match = std::find(parts.begin(), parts.end(), raw_bytes(*frame));
    ASSERT_NE(match, parts.end()) << "frame " << i << " is live";
    EXPECT_NE(match - parts.begin(), 2) << "the truncated part is played";
  }
}

}  // namespace
}  // namespace tessera
