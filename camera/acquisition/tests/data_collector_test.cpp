// The data collector on simulated modules through libOpenNI2 and the
// simulated-module plug-in, with the project clock running fast.
#include "acquisition/data_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "collector_fixture.h"
#include "sim/frame_collector.h"
#include "tessera/testing/log_capture.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

using testing::log_capture;
using testing::scoped_log_level;

constexpr std::uint32_t tq590a_four_parts = 0x5901;
constexpr std::uint32_t tq720a_one_part = 0x0F02;

struct error_record : tq720_error_details_t {
  error_record() : tq720_error_details_t{1, nullptr} {}
  std::string text() const { return message == nullptr ? "" : message; }
};

class data_collector_test : public testing::collector_fixture {};

// Frame faults with the one change `set` makes.
template <typename Set>
sim::frame_faults faults_with(Set set) {
  sim::frame_faults faults;
  set(faults);
  return faults;
}

// Frames until one completes (or `attempts` calls failed).
raw_frame_t next_frame(data_collector& collector, error_record& error, int attempts = 50) {
  for (int i = 0; i < attempts; ++i) {
    const raw_frame_t frame = collector.get_last_frame(-1, &error);
    if (frame.valid || error.code != 0) return frame;
  }
  return {};
}

// The parts the module built for the frame whose last part carries
// `timestamp`, in their order.
std::vector<std::uint8_t> built_payload(sim::testing::frame_collector& built, std::uint64_t timestamp) {
  const std::vector<sim::frame_part> parts = built.wait_for(built.count());
  const auto last =
      std::find_if(parts.begin(), parts.end(), [&](const sim::frame_part& p) { return p.timestamp_us == timestamp; });
  std::vector<std::uint8_t> payload;
  if (last == parts.end()) return payload;
  for (auto part = last - last->part_index; part <= last; ++part) {
    payload.insert(payload.end(), part->bytes.begin(), part->bytes.end());
  }
  return payload;
}

TEST_F(data_collector_test, frames_of_several_parts_hold_the_parts_the_module_built) {
  // At the programmed frame rate: on the fixture's fast clock the module
  // builds parts as fast as a core allows, and the collector below keeps
  // every one of them.
  const tq::clock::scoped_scale real_time(1.0);
  stream("tq590a", tq590a_four_parts);
  sim::testing::frame_collector built(*module());
  auto collector = collect(settings());
  std::int64_t previous_id = -1;
  for (int i = 0; i < 4; ++i) {
    error_record error;
    const raw_frame_t frame = next_frame(*collector, error);
    ASSERT_TRUE(frame.valid) << error.text();
    EXPECT_GT(static_cast<std::int64_t>(frame.meta.frame_id), previous_id);
    previous_id = frame.meta.frame_id;
    EXPECT_EQ(*frame.payload, built_payload(built, frame.timestamp));
  }
}

// A part fault shows in the log; once it clears, frames complete again. A
// part's line may come after a second without frames, when such lines go
// to the debug level, so it is looked for at any level.
TEST_F(data_collector_test, wrong_size_and_missing_parts_are_logged_and_frames_resume) {
  const scoped_log_level debug(spdlog::level::debug);
  const auto part_size = sim::find_mode("tq590a", tq590a_four_parts)->part_bytes();
  struct row {
    sim::frame_faults faults;
    std::string line;
  };
  const std::vector<row> rows{
      {faults_with([](sim::frame_faults& f) { f.short_part = 2; }),
       "[data_collector::get_last_frame] Frame Size error bytes_received : " + std::to_string(part_size - 1) +
           " / part_size : " + std::to_string(part_size)},
      {faults_with([](sim::frame_faults& f) { f.dropped_part = 2; }),
       "Missing a part of the frame: current_index=3, expected_index=2"},
  };
  stream("tq590a", tq590a_four_parts);
  for (const row& r : rows) {
    module()->set_frame_faults(r.faults);
    const log_capture capture;
    auto collector = collect(settings());
    const auto logged = [&] {
      const auto texts = capture.texts();
      return std::find(texts.begin(), texts.end(), r.line) != texts.end();
    };
    while (!logged()) std::this_thread::yield();
    module()->set_frame_faults({});
    error_record error;
    EXPECT_TRUE(next_frame(*collector, error).valid) << r.line << ": " << error.text();
  }
}

// Every later frame call answers the final error at once.
TEST_F(data_collector_test, stall_and_overheating_end_streaming_with_one_emergency_call) {
  struct row {
    sim::frame_faults faults;
    std::int32_t code;
    std::string text;
  };
  const std::vector<row> rows{
      {faults_with([](sim::frame_faults& f) { f.stall = true; }), -7, "hardware is unresponsive"},
      {faults_with([](sim::frame_faults& f) { f.laser_temperature = 120.0; }), -5,
       "Device is overheating -- shutting down the device."},
      {faults_with([](sim::frame_faults& f) { f.laser_temperature = -30.0; }), -5,
       "Device is overheating -- shutting down the device."}};
  stream("tq590a", tq590a_four_parts);
  for (const row& r : rows) {
    emergency_calls_ = 0;
    restream(r.faults);
    const log_capture capture;
    collector_settings s = settings();
    if (r.faults.stall) s.part_timeout_ms = 1000;  // at least a real second: the module sends nothing
    auto collector = collect(std::move(s));
    for (int call = 0; call < 3; ++call) {
      error_record error;
      EXPECT_FALSE(collector->get_last_frame(call == 0 ? -1 : 0, &error).valid);
      EXPECT_EQ(error.code, r.code) << r.text;
      EXPECT_EQ(error.text(), r.text);
    }
    EXPECT_EQ(r.code == -5, capture.contains(spdlog::level::warn, r.text)) << r.text;
    collector.reset();
    EXPECT_EQ(emergency_calls_, 1) << r.text;
  }
}

TEST_F(data_collector_test, laser_temperature_in_the_warning_range_flags_frames) {
  stream("tq590a", tq590a_four_parts, faults_with([](sim::frame_faults& f) { f.laser_temperature = 80.0; }));
  auto collector = collect(settings());
  error_record error;
  const raw_frame_t frame = next_frame(*collector, error);
  ASSERT_TRUE(frame.valid) << error.text();
  EXPECT_EQ(frame.meta.temperature_warning, 1);
  EXPECT_EQ(emergency_calls_, 0);
}

// Timestamps 33 333 us apart measure 30.0 frames per second. Parts the
// stream drops leave gaps that measure less, so the faster rate shows only
// once two consecutive frames complete.
TEST_F(data_collector_test, a_frame_rate_above_the_limit_ends_streaming_with_one_emergency_call) {
  struct row {
    float limit;
    std::int32_t code;
  };
  stream("tq590a", tq590a_four_parts, faults_with([](sim::frame_faults& f) { f.timestamp_rate = 1e6 / 33333.0; }));
  for (const row& r : {row{31.0f, 0}, row{29.0f, -8}}) {
    emergency_calls_ = 0;
    collector_settings s = settings();
    s.fps_limit = r.limit;
    auto collector = collect(std::move(s));
    error_record error;
    for (int frames = 0; frames < 8 || r.code != 0; ++frames) {
      if (!next_frame(*collector, error).valid) break;
    }
    EXPECT_EQ(error.code, r.code) << r.limit;
    if (r.code != 0) {
      EXPECT_EQ(error.text(), "FPS overrun -- shutting down the device.");
      error_record later;
      EXPECT_FALSE(collector->get_last_frame(0, &later).valid);
      EXPECT_EQ(later.code, -8);
    }
    collector.reset();
    EXPECT_EQ(emergency_calls_, r.code == 0 ? 0 : 1) << r.limit;
  }
}

// A receive mode of 0 reads lines of the stride less 12 bytes: 240 lines of
// 628 bytes, short of the part.
TEST_F(data_collector_test, receive_mode_zero_reads_short_parts_that_fail_the_size_check) {
  stream("tq590a", tq590a_four_parts);
  module()->set_stream_faults(sim::stream_faults::receive_mode_reads_as(0));
  const auto part_size = sim::find_mode("tq590a", tq590a_four_parts)->part_bytes();
  const std::string line =
      "[data_collector::get_last_frame] Frame Size error bytes_received : " + std::to_string(240 * (320 * 2 - 12)) +
      " / part_size : " + std::to_string(part_size);
  const log_capture capture;
  auto collector = collect(settings());
  EXPECT_EQ(stream_->receive_mode(), 0);
  while (!capture.contains(spdlog::level::err, line)) std::this_thread::yield();
  error_record error;
  EXPECT_FALSE(collector->get_last_frame(0, &error).valid);
  EXPECT_EQ(error.code, -4);
}

TEST_F(data_collector_test, frame_calls_time_out_or_wait_for_a_stop) {
  stream("tq590a", tq590a_four_parts);
  ASSERT_TRUE(sim::host::stop_streaming(*module()));
  auto collector = collect(settings());
  error_record timed_out;
  EXPECT_FALSE(collector->get_last_frame(0, &timed_out).valid);
  EXPECT_EQ(timed_out.code, -4);
  EXPECT_EQ(timed_out.text(), "A timeout occured");

  // A stalled read waits for the part time-out in real time now; the stop
  // must end it at once, without an emergency call or a frame.
  const tq::clock::scoped_scale real_time(1.0);
  error_record waited;
  std::thread caller([&] { collector->get_last_frame(-1, &waited); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  collector->stop();
  caller.join();
  EXPECT_EQ(waited.code, -1);
  EXPECT_EQ(waited.text(), "device is disconnected");
  collector->stop();
  error_record after;
  EXPECT_FALSE(collector->get_last_frame(-1, &after).valid);
  EXPECT_EQ(after.text(), "device is disconnected");
  collector.reset();
  EXPECT_EQ(emergency_calls_, 0);
}

TEST_F(data_collector_test, refused_starts_and_layouts_without_parts_raise_the_start_error) {
  struct row {
    const char* what;
    sim::stream_faults faults;
    std::uint32_t parts;
    std::int32_t code;
  };
  const std::vector<row> rows{
      {"no parts", {}, 0, -1},
      {"receive mode refused", sim::stream_faults::receive_mode_answer(ONI_STATUS_ERROR), 4, -1},
      {"receive mode timed out", sim::stream_faults::receive_mode_answer(ONI_STATUS_TIME_OUT), 4, -4},
      {"start refused", sim::stream_faults::starts_refused(1, ONI_STATUS_ERROR), 4, -1},
      {"start timed out", sim::stream_faults::starts_refused_for_good(ONI_STATUS_TIME_OUT), 4, -4},
  };
  stream("tq590a", tq590a_four_parts);
  for (const row& r : rows) {
    module()->set_stream_faults(r.faults);
    collector_settings s = settings();
    s.number_of_parts = r.parts;
    try {
      collect(std::move(s));
      ADD_FAILURE() << r.what;
    } catch (const stream_start_error& e) {
      EXPECT_STREQ(e.what(), "Failed to start stream") << r.what;
      EXPECT_EQ(e.code(), r.code) << r.what;
    }
  }
}

// Each collector decodes with its own counter state.
TEST_F(data_collector_test, two_modules_stream_at_once_each_with_rising_frame_ids) {
  const tq::clock::scoped_scale own_pace(1.0);
  stream("tq590a", tq590a_four_parts);
  const auto first_stream = std::move(stream_);
  const std::string first_uri = uri_;
  stream("tq590a", tq590a_four_parts);
  auto first = std::make_unique<data_collector>(*first_stream, settings(), [](std::int32_t, const char*) {});
  auto second = collect(settings());
  std::int64_t previous[2] = {-1, -1};
  for (int i = 0; i < 6; ++i) {
    data_collector& collector = i % 2 == 0 ? *first : *second;
    error_record error;
    const raw_frame_t frame = next_frame(collector, error);
    ASSERT_TRUE(frame.valid) << error.text();
    EXPECT_GT(static_cast<std::int64_t>(frame.meta.frame_id), previous[i % 2]);
    previous[i % 2] = frame.meta.frame_id;
  }
  first.reset();
  second.reset();
}

// Recording writes into "./", playback lists "./testdata": a working
// folder of the test's own.
class collector_recording_test : public data_collector_test {
 protected:
  using bytes = std::vector<std::uint8_t>;

  static bytes file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The recorded parts, by name.
  static std::vector<std::filesystem::path> recorded() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      if (entry.path().extension() == ".bin") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  const tq::testing::temp_folder folder_{"collector_recording"};
  const tq::testing::scoped_working_directory in_folder_{folder_.path()};
};

// The switches come with the collector's settings, so no part is read
// before them: the first frame is already recorded, and with playback
// already a recorded part, never a live one.
TEST_F(collector_recording_test, a_collector_made_with_recording_or_playback_on_has_it_from_its_first_part) {
  const tq::clock::scoped_scale real_time(1.0);
  stream("tq720a", tq720a_one_part);
  ASSERT_EQ(sim::find_mode("tq720a", tq720a_one_part)->parts_per_frame(), 1u);

  collector_settings recording = settings();
  recording.recording = {.recording = true, .uid = tq720a_one_part};
  auto collector = collect(std::move(recording));
  error_record error;
  raw_frame_t frame = next_frame(*collector, error);
  ASSERT_TRUE(frame.valid) << error.text();
  const bytes first_live = *frame.payload;
  collector.reset();
  const auto files = recorded();
  ASSERT_FALSE(files.empty()) << "nothing was recorded";
  EXPECT_EQ(files.front().filename(), "uid00000F02_fn0000_d_raw.bin");
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return file_bytes(f) == first_live; }))
      << "the first frame was not recorded";

  std::filesystem::create_directory("testdata");
  std::filesystem::rename(files.front(), std::filesystem::path("testdata") / files.front().filename());
  const bytes played = file_bytes(std::filesystem::path("testdata") / files.front().filename());
  // Live parts of another wall differ from every recorded one.
  sim::scene::scene farther;
  farther.planes.push_back({{0.0, 0.0, 2.0}, {0.0, 0.0, -1.0}, 0.5});
  module()->set_scene(farther);
  collector_settings playback = settings();
  playback.recording = {.playback = true, .uid = tq720a_one_part};
  collector = collect(std::move(playback));
  frame = next_frame(*collector, error);
  ASSERT_TRUE(frame.valid) << error.text();
  EXPECT_EQ(*frame.payload, played) << "the first frame of a playback is live";
}

// An operation in line ends a frame call's wait once the call's patience is
// spent, but not while playback goes on: playback ends the wait itself, with
// a frame or with its reason, and the reason is the answer.
TEST_F(collector_recording_test, a_wait_ended_by_an_operation_gives_way_to_a_playback_that_goes_on) {
  stream("tq720a", tq720a_one_part, faults_with([](sim::frame_faults& f) { f.stall = true; }));
  std::filesystem::create_directory("testdata");
  std::ofstream("testdata/uid00000F02_fn0000_d_raw.bin", std::ios::binary) << "not a whole part";
  collector_settings playback = settings();
  playback.part_timeout_ms = 10000;
  playback.recording = {.playback = true, .uid = tq720a_one_part};
  auto collector = collect(std::move(playback));
  error_record answer;
  std::atomic<bool> answered{false};
  std::thread caller([&] {
    collector->get_last_frame(-1, &answer);
    answered = true;
  });
  // While no part comes, as the operations in line do on every spin.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (!answered && std::chrono::steady_clock::now() < until) collector->end_frame_wait();
  module()->set_frame_faults({});
  caller.join();
  EXPECT_EQ(answer.code, -1);
  EXPECT_EQ(answer.text(), "playback ended: no whole recorded part is left in ./testdata");
}

constexpr std::uint32_t tq280_old_mode = 0xEE01;
constexpr std::uint32_t tq280_new_mode = 0xEE04;  // of the same part size

class collector_mode_change_recording : public collector_recording_test,
                                        public ::testing::WithParamInterface<bool> {
 protected:
  // The uid a recorded part's file is named after.
  static std::uint32_t named_uid(const std::filesystem::path& file) {
    return static_cast<std::uint32_t>(std::stoul(file.filename().string().substr(3, 8), nullptr, 16));
  }
};

// A move, or a change that keeps the stream, hands the running collector
// the new mode's uid while parts of the old mode may still come: held in
// the stream, or read and not yet recorded. Here the module goes on
// streaming the old mode after the hand-over, so that every part read then
// is such a part; the frames the old mode's parser still completes show
// that they were read. Every file must hold a part of the mode it is named
// after.
TEST_P(collector_mode_change_recording, every_part_is_filed_under_the_mode_that_produced_it) {
  const tq::clock::scoped_scale real_time(1.0);
  const bool buffered = GetParam();
  stream("tq280", tq280_old_mode);
  collector_settings old_mode = settings();
  old_mode.recording = {.recording = true, .buffered = buffered, .uid = tq280_old_mode};
  auto collector = collect(std::move(old_mode));
  error_record error;
  ASSERT_TRUE(next_frame(*collector, error).valid) << error.text();

  collector->set_recording({.recording = true, .buffered = buffered, .uid = tq280_new_mode});
  // Each frame call hands over a frame completed after the one before was
  // taken: the parts of the third were read with the new uid in force.
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(next_frame(*collector, error).valid) << error.text();

  // The move goes on: the new mode's layout and parser, and the sensor
  // streaming it.
  const collector_settings new_mode = testing::settings_for_mode("tq280", tq280_new_mode);
  ASSERT_TRUE(collector->set_frame_layout(new_mode.payload_size, new_mode.number_of_parts, new_mode.part_index,
                                          new_mode.fps_limit));
  collector->set_meta_data_parser(new_mode.meta);
  ASSERT_TRUE(sim::host::start_streaming(*module(), tq280_new_mode));
  for (int frames_of_the_new_mode = 0; frames_of_the_new_mode < 2;) {
    const raw_frame_t frame = next_frame(*collector, error);
    ASSERT_TRUE(frame.valid) << error.text();
    if (static_cast<std::uint32_t>(frame.meta.mode_uid) == tq280_new_mode) ++frames_of_the_new_mode;
  }
  collector.reset();

  std::map<std::uint32_t, std::size_t> filed;
  for (const auto& file : recorded()) {
    const std::uint32_t uid = named_uid(file);
    meta_decoder_state fresh;
    // The parser of the mode refuses a part whose rows name another.
    EXPECT_TRUE(testing::settings_for_mode("tq280", uid).meta.parser(file_bytes(file), fresh).first)
        << file << " holds a part of another mode";
    ++filed[uid];
  }
  EXPECT_GT(filed[tq280_old_mode], 0u);
  EXPECT_GT(filed[tq280_new_mode], 0u);
}

INSTANTIATE_TEST_SUITE_P(direct_and_buffered, collector_mode_change_recording, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "buffered" : "direct"; });

}  // namespace
}  // namespace tessera
