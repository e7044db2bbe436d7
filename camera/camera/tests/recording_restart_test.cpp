// How recorded parts are numbered, through the C entries. A recording left
// on while the stream starts again (after a stop, or restarted by a mode
// change) goes on numbering its parts where it stopped and writes over none
// of them; switched off and on, a recording starts at fn0000 again, also
// when it was switched off while streaming and no frame call followed. Two
// cameras recording at once into the one working directory share one
// numbering and keep every part of both.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sim/scene/scene.h"
#include "streaming_fixture.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using namespace testing::streaming_modes;
using testing::error_record;
using testing::frame_timeout_ms;

// The recorded parts in the working directory: file name to bytes.
using recorded_parts = std::map<std::string, std::vector<std::uint8_t>>;

recorded_parts recorded() {
  recorded_parts parts;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("_raw.bin")) continue;
    // Read whole: byte by byte, a sanitizer build takes seconds a folder.
    std::vector<std::uint8_t>& bytes = parts[name];
    bytes.resize(entry.file_size());
    std::ifstream(entry.path(), std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return parts;
}

// The number a part's file name carries.
int number_of(const std::string& name) { return std::stoi(name.substr(name.find("_fn") + 3, 4)); }

enum class restart { stop_and_start, mode_change, switched_off_and_on_between, switched_off_before_the_stop };

struct restart_case {
  const char* name;
  bool buffered;
  restart how;
};

void PrintTo(const restart_case& c, std::ostream* out) { *out << c.name; }

class recording_cameras : public testing::streaming_fixture {
 protected:
  static void frames(tq720_handle* handle, int count) {
    for (int i = 0; i < count; ++i) {
      const tq720_frame_t* frame = nullptr;
      error_record error;
      ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
    }
  }
  // From now on the module's parts differ from every part before.
  void show_another_wall() {
    sim::scene::scene farther;
    farther.planes.push_back({{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}, 0.5});
    last_module().set_scene(farther);
  }

  const tq::testing::temp_folder folder_{"recording_restart"};
  const tq::testing::scoped_working_directory in_folder_{folder_.path()};
};

class recording_restart : public recording_cameras, public ::testing::WithParamInterface<restart_case> {};

TEST_P(recording_restart, a_recording_left_on_goes_on_numbering_and_keeps_its_parts) {
  const restart_case c = GetParam();
  auto* handle = idle_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  error_record error;
  ASSERT_TRUE(tq720_set_property(handle, 102, c.buffered ? 1 : 0, &error)) << error.text();
  ASSERT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
  ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  frames(handle, 6);
  if (c.how == restart::switched_off_before_the_stop) {
    ASSERT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
  }
  // The collector that goes has written every part it held.
  if (c.how == restart::mode_change) {
    ASSERT_TRUE(tq720_set_configuration_uid(handle, vga_single, &error)) << error.text();
  } else {
    ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  }
  const recorded_parts before = recorded();
  ASSERT_FALSE(before.empty());
  show_another_wall();

  if (c.how == restart::mode_change) {
    frames(handle, 3);
    ASSERT_TRUE(tq720_set_configuration_uid(handle, qvga_single, &error)) << error.text();
  } else {
    if (c.how == restart::switched_off_and_on_between) {
      ASSERT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
    }
    if (c.how != restart::stop_and_start) {
      ASSERT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
    }
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  }
  frames(handle, 3);
  ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
  destroy(handle);
  const recorded_parts after = recorded();

  const std::string first = before.begin()->first;
  ASSERT_EQ(number_of(first), 0);
  if (c.how == restart::switched_off_and_on_between || c.how == restart::switched_off_before_the_stop) {
    ASSERT_TRUE(after.contains(first));
    EXPECT_NE(after.at(first), before.at(first)) << "a recording switched on anew starts at fn0000";
    return;
  }
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name << " was written over";
  }
  int last_before = 0;
  for (const auto& entry : before) last_before = std::max(last_before, number_of(entry.first));
  std::vector<std::string> added;
  for (const auto& entry : after) {
    if (!before.contains(entry.first)) added.push_back(entry.first);
  }
  EXPECT_FALSE(added.empty()) << "nothing was recorded after the restart";
  for (const std::string& name : added) EXPECT_GT(number_of(name), last_before) << name;
}

INSTANTIATE_TEST_SUITE_P(
    restarts, recording_restart,
    ::testing::Values(restart_case{"stop_and_start_direct", false, restart::stop_and_start},
                      restart_case{"stop_and_start_buffered", true, restart::stop_and_start},
                      restart_case{"mode_change_direct", false, restart::mode_change},
                      restart_case{"mode_change_buffered", true, restart::mode_change},
                      restart_case{"switched_off_and_on_between_direct", false, restart::switched_off_and_on_between},
                      restart_case{"switched_off_and_on_between_buffered", true, restart::switched_off_and_on_between},
                      restart_case{"switched_off_before_the_stop_direct", false, restart::switched_off_before_the_stop},
                      restart_case{"switched_off_before_the_stop_buffered", true,
                                   restart::switched_off_before_the_stop}),
    [](const auto& info) { return std::string(info.param.name); });

// Both cameras in one mode, so that only the numbers tell their parts'
// names apart; direct and buffered.
class two_cameras_recording : public recording_cameras, public ::testing::WithParamInterface<bool> {};

TEST_P(two_cameras_recording, keep_every_part_of_both_in_one_numbering) {
  constexpr int rounds = 20;
  std::vector<tq720_handle*> handles;
  error_record error;
  for (int n = 0; n < 2; ++n) {
    auto* handle = idle_camera("tq280", tq280_movable);
    ASSERT_NE(handle, nullptr);
    handles.push_back(handle);
    ASSERT_TRUE(tq720_set_property(handle, 102, GetParam() ? 1 : 0, &error)) << error.text();
    ASSERT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
  }
  show_another_wall();  // the second camera's parts differ from the first's
  for (auto* handle : handles) ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
  std::vector<std::vector<std::uint8_t>> handed_out;
  for (int round = 0; round < rounds; ++round) {
    for (auto* handle : handles) {
      const tq720_frame_t* frame = nullptr;
      ASSERT_TRUE(tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) << error.text();
      const auto* bytes = static_cast<const std::uint8_t*>(frame->raw_data);
      handed_out.emplace_back(bytes, bytes + frame->raw_size);
    }
  }
  // Every part each camera read is written once its stream stops.
  for (auto* handle : handles) {
    ASSERT_TRUE(tq720_stop(handle, &error)) << error.text();
    destroy(handle);
  }

  const recorded_parts parts = recorded();
  ASSERT_FALSE(parts.empty());
  std::vector<int> numbers;
  std::set<std::vector<std::uint8_t>> contents;
  for (const auto& [name, bytes] : parts) {
    numbers.push_back(number_of(name));
    contents.insert(bytes);
  }
  std::vector<int> one_numbering(numbers.size());
  std::iota(one_numbering.begin(), one_numbering.end(), 0);
  EXPECT_EQ(numbers, one_numbering) << "every number once, from fn0000";
  // The frames were handed out by the cameras in turn.
  const std::size_t part_size = parts.begin()->second.size();
  std::array<int, 2> lost{};
  for (std::size_t frame = 0; frame < handed_out.size(); ++frame) {
    const std::vector<std::uint8_t>& payload = handed_out[frame];
    ASSERT_EQ(payload.size() % part_size, 0u);
    for (std::size_t at = 0; at < payload.size(); at += part_size) {
      const std::vector<std::uint8_t> part(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                           payload.begin() + static_cast<std::ptrdiff_t>(at + part_size));
      if (!contents.contains(part)) ++lost[frame % 2];
    }
  }
  EXPECT_EQ(lost, (std::array<int, 2>{0, 0})) << "parts of the frames each camera handed out that were written over";
}

INSTANTIATE_TEST_SUITE_P(direct_and_buffered, two_cameras_recording, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "buffered" : "direct"; });

}  // namespace
}  // namespace tessera
