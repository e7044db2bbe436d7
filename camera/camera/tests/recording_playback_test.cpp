// Recording a streaming camera's parts and playing them back through the C
// entries, in a working directory of the test's own.
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "streaming_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/clock.h"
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

// Read whole: byte by byte, a sanitizer build takes seconds a large part.
part_bytes contents(const fs::path& file) {
  part_bytes bytes(fs::file_size(file));
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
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
  tq720_handle* playing_camera(std::uint32_t uid = qvga_single) {
    auto* handle = streaming_camera("tq720a", uid);
    if (handle == nullptr) return nullptr;
    sim::scene::scene farther;
    farther.planes.push_back({{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}, 0.5});
    last_module().set_scene(farther);
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 100, 1, &error)) << error.text();
    return handle;
  }
  // The first frame of a playing camera that is a recorded part, or null.
  // The switch takes effect at the next frame call: a frame read before it,
  // and one whose part was in flight then, stay live.
  static const tq720_frame_t* first_played(tq720_handle* handle, const std::vector<part_bytes>& parts) {
    constexpr int frames_read_before_the_switch = 2;
    for (int live = 0; live <= frames_read_before_the_switch; ++live) {
      const tq720_frame_t* frame = next_frame(handle);
      if (frame == nullptr || std::find(parts.begin(), parts.end(), raw_bytes(*frame)) != parts.end()) return frame;
    }
    ADD_FAILURE() << "playback never began";
    return nullptr;
  }

  // Records `frames` frames of `uid` on a new module of `family`; answers
  // the part files by name.
  std::vector<fs::path> record(std::string_view family, std::uint32_t uid, int frames) {
    auto* handle = idle_camera(family, uid);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return {};
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    for (int i = 0; i < frames; ++i) EXPECT_NE(next_frame(handle), nullptr);
    destroy(handle);
    std::vector<fs::path> files;
    const std::string prefix = fmt::format("uid{:08X}_fn", uid);
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename().string().starts_with(prefix)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  // Records the first `count` parts of `uid` on a new module of `family`
  // whose laser reports no temperature yet, as a real module's does in its
  // first second; answers their files in name order.
  std::vector<fs::path> record_first_second(std::string_view family, std::uint32_t uid, std::size_t count) {
    auto* handle = idle_camera(family, uid);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return {};
    sim::frame_faults not_ready;
    // The laser temperature word of -2 degrees is the "not ready" code 0xFF00.
    not_ready.laser_temperature = -2.0;
    sim::frame_faults held = not_ready;
    held.stall = true;
    // The module makes no frame until the stream is read, and in real time
    // the reader keeps pace: the parts read first are of its first second.
    const tq::clock::scoped_scale real_time(1.0);
    last_module().set_frame_faults(held);
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 101, 1, &error)) << error.text();
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    last_module().set_frame_faults(not_ready);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < count; ++i) files.emplace_back(fmt::format("uid{:08X}_fn{:04d}_d_raw.bin", uid, i));
    // A part's file takes its name once whole.
    while (!fs::exists(files.back())) tq::clock::sleep_for(std::chrono::milliseconds(1));
    destroy(handle);
    return files;
  }
  static void move_into_testdata(const fs::path& file) {
    fs::create_directories("testdata");
    fs::rename(file, fs::path("testdata") / file.filename());
  }
  // Records a few frames of `uid` on a new module of `family` and moves
  // their parts into ./testdata; answers their bytes.
  std::vector<part_bytes> record_into_testdata(std::string_view family, std::uint32_t uid) {
    std::vector<part_bytes> parts;
    for (const fs::path& file : record(family, uid, 3)) {
      parts.push_back(contents(file));
      move_into_testdata(file);
    }
    return parts;
  }

  // A camera of a new module of `family` in `uid` that plays ./testdata back.
  tq720_handle* playing_back(std::string_view family, std::uint32_t uid) {
    auto* handle = idle_camera(family, uid);
    if (handle == nullptr) return nullptr;
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 100, 1, &error)) << error.text();
    EXPECT_TRUE(tq720_start(handle, &error)) << error.text();
    return handle;
  }
  // A frame call that waits without limit, a second frame call and a stop,
  // each from a thread of its own and at the camera in that order: both calls
  // fail with -1 and `reason`, and the stop gets in behind them. A call that
  // never returns fails the test instead of hanging it.
  void expect_frame_calls_end(tq720_handle* handle, const std::string& reason) {
    operation_gate& gate = camera(handle).gate();
    std::vector<std::future<error_record>> calls;
    // Until each call made so far holds the camera, waits for it or is done.
    const auto wait_in_line = [&] {
      for (;;) {
        std::uint32_t done = 0;
        for (auto& call : calls) done += call.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
        if (gate.entries_in_line() + done >= calls.size()) return;
        std::this_thread::yield();
      }
    };
    for (int i = 0; i < 2; ++i) {
      calls.push_back(std::async(std::launch::async, [handle] {
        const tq720_frame_t* frame = nullptr;
        error_record error;
        EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error));
        return error;
      }));
      wait_in_line();
    }
    calls.push_back(std::async(std::launch::async, [handle] {
      error_record error;
      EXPECT_TRUE(tq720_stop(handle, &error)) << error.text();
      return error;
    }));
    for (auto& call : calls) {
      if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a frame call without limit, or the stop behind it, did not return";
        destroy(handle);  // ends the waiting call
        return;
      }
    }
    for (int i = 0; i < 2; ++i) {
      const error_record answer = calls[i].get();
      EXPECT_EQ(answer.code, -1) << "call " << i;
      EXPECT_EQ(answer.text(), reason) << "call " << i;
    }
  }
  static void expect_said_once(const testing::log_capture& capture, const std::string& line) {
    const auto texts = capture.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1) << line;
  }
  // Plays ./testdata back in `uid` on a new module of `family`: its parts
  // make no whole frame, so every frame call ends with that reason, and the
  // log says so once.
  void expect_no_whole_frame(std::string_view family, std::uint32_t uid) {
    const testing::log_capture capture;
    auto* handle = playing_back(family, uid);
    ASSERT_NE(handle, nullptr);
    expect_frame_calls_end(handle, "playback ended: the recorded parts in ./testdata make no whole frame of this mode");
    expect_said_once(capture, fmt::format("playback ended: the recorded parts in ./testdata make no whole frame of the "
                                          "mode 0x{:08X}, parts are dropped while it is on",
                                          uid));
  }

  // Runs in the child of a death test, which runs the test afresh in a
  // folder of its own: records 0x0F01 part by part straight into the
  // parent's ./testdata and kills itself with SIGKILL once a part file
  // stands half written beside two whole ones, as a kill or a power cut
  // would strike. Never returns.
  void record_until_killed_mid_part() {
    fs::current_path(fs::read_symlink("/proc/" + std::to_string(::getppid()) + "/cwd") / "testdata");
    fs::remove_all(folder_.path());  // the child's own: a killed child leaves nothing behind
    auto* handle = idle_camera("tq720a", vga_single);
    error_record error;
    if (handle == nullptr || !tq720_set_property(handle, 101, 1, &error) || !tq720_start(handle, &error)) {
      std::_Exit(1);
    }
    const tq720_frame_t* frame = nullptr;
    if (!tq720_get_last_frame(handle, &frame, frame_timeout_ms, &error)) std::_Exit(1);
    const std::uintmax_t part_size = frame->raw_size;
    std::thread watcher([part_size] {
      // A bound on the parts written, should no part ever be caught mid-write.
      constexpr std::size_t most_parts = 40;
      for (;;) {
        std::size_t whole = 0;
        bool torn = false;
        for (const auto& entry : fs::directory_iterator(".")) {
          std::error_code gone;
          const std::uintmax_t size = entry.file_size(gone);
          if (gone) continue;
          if (size == part_size) ++whole;
          if (size > 0 && size < part_size) torn = true;
        }
        if (torn && whole >= 2) ::kill(::getpid(), SIGKILL);
        if (whole > most_parts) std::_Exit(2);
      }
    });
    while (tq720_get_last_frame(handle, &frame, frame_timeout_ms, nullptr)) {
    }
    std::_Exit(1);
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
  const tq720_frame_t* frame = first_played(handle, parts);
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

// With nothing whole to play back, no frame can come while playback stays
// on: a frame call that waits without limit must still return, and say why.
TEST_F(recording_playback, when_no_recorded_part_is_whole_the_frame_calls_end_with_the_reason) {
  fs::create_directory("testdata");
  std::ofstream("testdata/uid00000F02_fn0000_b_raw.bin", std::ios::binary) << std::string(100, 'x');
  auto* handle = playing_camera();
  ASSERT_NE(handle, nullptr);
  const tq720_frame_t* frame = nullptr;
  error_record error;
  // Frames read before the switch may still be live; the first call that
  // fails must be the end of playback, and so must every call after it.
  for (int call = 0; call < 4 && tq720_get_last_frame(handle, &frame, -1, &error); ++call) {
  }
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "playback ended: no whole recorded part is left in ./testdata");
  error_record again;
  EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &again));
  EXPECT_EQ(again.text(), error.text());
}

TEST_F(recording_playback, a_recording_killed_mid_part_leaves_whole_parts_that_alone_play_back) {
  fs::create_directory("testdata");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(record_until_killed_mid_part(), ::testing::KilledBySignal(SIGKILL), "");

  const testing::log_capture capture;
  auto* handle = playing_camera(vga_single);
  ASSERT_NE(handle, nullptr);
  const tq720_frame_t* frame = next_frame(handle);
  ASSERT_NE(frame, nullptr);
  const std::uintmax_t part_size = frame->raw_size;
  // Whole parts under recording names; what the kill cut short is at most
  // a ".partial" file, which playback does not list.
  std::vector<part_bytes> parts;
  for (const auto& entry : fs::directory_iterator("testdata")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".partial")) continue;
    EXPECT_EQ(entry.file_size(), part_size) << name << " is not a whole part";
    parts.push_back(contents(entry.path()));
  }
  ASSERT_GE(parts.size(), 2u);

  frame = first_played(handle, parts);
  for (std::size_t i = 0; i < 2 * parts.size(); ++i, frame = next_frame(handle)) {
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(std::find(parts.begin(), parts.end(), raw_bytes(*frame)), parts.end())
        << "frame " << i << " is not a whole recorded part";
  }
  // Every whole part stays in the round. Which of them the frame calls see
  // is not the test's to know: the library hands over only the newest
  // frame, so a caller slower than the stream skips parts (a run under a
  // sanitizer on a loaded machine saw one of two parts only; both parts
  // held the same frame counter, as a stream started again would give).
  for (const std::string& text : capture.texts()) {
    EXPECT_EQ(text.find("is left out of the playback"), std::string::npos) << text;
  }
}

// A ./testdata of other modes' parts than the one streamed: every frame
// call ends, one that waits without limit too, and says why; a folder that
// holds parts of the mode among others plays them.
struct modes_case {
  const char* name;
  const char* family;
  std::vector<std::uint32_t> recorded;
  std::uint32_t played;
  bool plays;
};

void PrintTo(const modes_case& c, std::ostream* out) { *out << c.name; }

class playback_of_modes : public recording_playback, public ::testing::WithParamInterface<modes_case> {};

TEST_P(playback_of_modes, without_a_part_of_the_mode_every_frame_call_ends_with_the_reason) {
  const modes_case& c = GetParam();
  std::vector<part_bytes> of_played;
  for (const std::uint32_t uid : c.recorded) {
    const auto parts = record_into_testdata(c.family, uid);
    ASSERT_FALSE(parts.empty());
    if (uid == c.played) of_played = parts;
  }
  const testing::log_capture capture;
  auto* handle = playing_back(c.family, c.played);
  ASSERT_NE(handle, nullptr);
  if (c.plays) {
    for (int i = 0; i < 3; ++i) {
      const tq720_frame_t* frame = next_frame(handle);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->raw_size % of_played.front().size(), 0u);
      const part_bytes first_part(static_cast<const std::uint8_t*>(frame->raw_data),
                                  static_cast<const std::uint8_t*>(frame->raw_data) + of_played.front().size());
      EXPECT_NE(std::find(of_played.begin(), of_played.end(), first_part), of_played.end()) << "frame " << i;
    }
    return;
  }
  expect_frame_calls_end(handle, "playback ended: no recorded part in ./testdata is of this mode");
  expect_said_once(capture, fmt::format("playback ended: no recorded part in ./testdata is of the mode 0x{:08X}, parts "
                                        "are dropped while it is on",
                                        c.played));
}

INSTANTIATE_TEST_SUITE_P(
    cases, playback_of_modes,
    ::testing::Values(modes_case{"tq280_of_another_mode", "tq280", {tq280_movable_twin}, tq280_movable, false},
                      // Larger parts, which the mode's parser refuses.
                      modes_case{"tq720a_of_a_larger_mode", "tq720a", {vga_single}, qvga_single, false},
                      modes_case{
                          "tq280_of_both_modes", "tq280", {tq280_movable_twin, tq280_movable}, tq280_movable, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first files of a recording of a mode of several parts a frame make no
// whole frame: every frame call ends, one that waits without limit too, and
// says why, and a stop gets in behind it.
struct first_parts_case {
  const char* name;
  const char* family;
  std::uint32_t uid;
  std::size_t files_kept;
};

void PrintTo(const first_parts_case& c, std::ostream* out) { *out << c.name; }

class playback_of_first_parts : public recording_playback, public ::testing::WithParamInterface<first_parts_case> {};

TEST_P(playback_of_first_parts, make_no_whole_frame_and_end_every_frame_call_with_the_reason) {
  const first_parts_case& c = GetParam();
  // One frame call: its frame's parts, and any before them, are recorded.
  const auto files = record(c.family, c.uid, 1);
  ASSERT_GT(files.size(), c.files_kept);
  for (std::size_t i = 0; i < c.files_kept; ++i) move_into_testdata(files[i]);
  expect_no_whole_frame(c.family, c.uid);
}

INSTANTIATE_TEST_SUITE_P(cases, playback_of_first_parts,
                         ::testing::Values(
                             // 8 parts a frame.
                             first_parts_case{"tq720a_first_7_parts_of_0x1000", "tq720a", vga_dual, 7},
                             first_parts_case{"tq720a_first_part_of_0x1000", "tq720a", vga_dual, 1},
                             // 4 parts a frame.
                             first_parts_case{"tq590a_first_3_parts_of_0x5901", "tq590a", 0x5901, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parts of the first second, whose laser temperature is not ready, are
// dropped when played back too: a folder of only such parts, though they
// hold a whole frame, or of such a part beside the parts of another mode,
// which are read and skipped, makes no frame. Every frame call ends, one
// that waits without limit too, and says why, and a stop gets in behind it.
struct unplaced_parts_case {
  const char* name;
  const char* family;
  std::uint32_t uid;
  std::size_t first_second_files;
  std::optional<std::uint32_t> beside;  // a recording of this mode lies beside them
};

void PrintTo(const unplaced_parts_case& c, std::ostream* out) { *out << c.name; }

class playback_of_unplaced_parts : public recording_playback,
                                   public ::testing::WithParamInterface<unplaced_parts_case> {};

TEST_P(playback_of_unplaced_parts, makes_no_frame_and_ends_every_frame_call_with_the_reason) {
  const unplaced_parts_case& c = GetParam();
  for (const fs::path& file : record_first_second(c.family, c.uid, c.first_second_files)) move_into_testdata(file);
  if (c.beside) {
    const auto files = record(c.family, *c.beside, 3);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) move_into_testdata(file);
  }
  expect_no_whole_frame(c.family, c.uid);
}

INSTANTIATE_TEST_SUITE_P(cases, playback_of_unplaced_parts,
                         ::testing::Values(
                             // One part a frame: a whole frame.
                             unplaced_parts_case{"tq280_first_part_of_0xEE01", "tq280", tq280_movable, 1, std::nullopt},
                             // 3 parts of 4 a frame.
                             unplaced_parts_case{"tq590a_first_3_parts_of_0x5901", "tq590a", 0x5901, 3, std::nullopt},
                             // Its first part of 8.
                             unplaced_parts_case{"tq720a_first_part_of_0x1000", "tq720a", vga_dual, 1, std::nullopt},
                             unplaced_parts_case{"tq280_first_part_of_0xEE01_beside_0xEE04", "tq280", tq280_movable, 1,
                                                 tq280_movable_twin}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parts of one whole frame of 0x1000 play round and round, the frame
// whole each time.
TEST_F(recording_playback, the_parts_of_one_whole_frame_play_round_and_round) {
  part_bytes recorded;
  std::size_t parts_per_frame = 0;
  {
    auto* handle = streaming_camera("tq720a", vga_dual);
    ASSERT_NE(handle, nullptr);
    const tq720_frame_t* frame = next_frame(handle);
    ASSERT_NE(frame, nullptr);
    recorded = raw_bytes(*frame);
    parts_per_frame = camera(handle).handler().current_configuration().number_of_frame_chunks;
    destroy(handle);
  }
  ASSERT_GT(parts_per_frame, 1u);
  const std::size_t part_size = recorded.size() / parts_per_frame;
  fs::create_directories("testdata");
  for (std::size_t i = 0; i < parts_per_frame; ++i) {
    std::ofstream(fmt::format("testdata/part{}.bin", i), std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.data() + i * part_size), static_cast<std::streamsize>(part_size));
  }
  auto* handle = playing_back("tq720a", vga_dual);
  ASSERT_NE(handle, nullptr);
  for (int i = 0; i < 3; ++i) {
    const tq720_frame_t* frame = next_frame(handle);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(raw_bytes(*frame), recorded) << "frame " << i;
  }
}

}  // namespace
}  // namespace tessera
