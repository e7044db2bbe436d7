// A recording left on while the stream starts again, through the C entries:
// started again after a stop, or restarted by a mode change, the camera goes
// on numbering the recording's parts where it stopped and writes over none
// of them; switched off and on, a recording starts at fn0000 again, also
// when it was switched off while streaming and no frame call followed.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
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
    std::ifstream in(entry.path(), std::ios::binary);
    parts[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

class recording_restart : public testing::streaming_fixture, public ::testing::WithParamInterface<restart_case> {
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

}  // namespace
}  // namespace tessera
