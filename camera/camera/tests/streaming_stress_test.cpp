// Threads racing on one streaming camera: frame calls, stand-by wakes, a
// stop, the disconnection notice and the destruction, recording switches,
// the emergency power-down beside register writes, and settings, changes and
// moves. Every call ends and nothing is freed twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "streaming_fixture.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

using namespace testing::streaming_modes;
using testing::error_record;

constexpr std::uint32_t qvga_stored = 0xE000;
constexpr std::uint32_t tq590_four_parts = 0x5901;  // one part per component

class streaming_stress : public testing::streaming_fixture {
 protected:
  // Frame calls without a time-out until one fails.
  static std::thread frame_calls(tq720_handle* handle) {
    return std::thread([handle] {
      const tq720_frame_t* frame = nullptr;
      while (tq720_get_last_frame(handle, &frame, -1, nullptr)) {
      }
    });
  }
};

TEST_F(streaming_stress, stop_and_destroy_race_the_disconnection_notice) {
  for (int round = 0; round < 3; ++round) {
    auto* handle = streaming_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    const std::string uri = last_uri();
    std::thread frames = frame_calls(handle);
    std::thread unplug([uri] { sim::rack::instance().unplug(uri); });
    tq720_stop(handle, nullptr);
    unplug.join();
    frames.join();
    destroy(handle);

    // The destruction itself against the notice; no call may use the
    // handle while it goes.
    handle = streaming_camera("tq720a", qvga_single);
    ASSERT_NE(handle, nullptr);
    std::thread unplug_while_destroyed([uri = last_uri()] { sim::rack::instance().unplug(uri); });
    destroy(handle);
    unplug_while_destroyed.join();
  }
}

TEST_F(streaming_stress, stand_by_frame_calls_race_waking_calls_and_every_wait_ends) {
  auto* handle = streaming_camera("tq280", qvga_stored);
  ASSERT_NE(handle, nullptr);
  constexpr int calls_per_thread = 3;
  std::atomic<int> answered{0};
  std::vector<std::thread> waiting;
  for (int t = 0; t < 2; ++t) {
    waiting.emplace_back([&] {
      for (int i = 0; i < calls_per_thread; ++i) {
        const tq720_frame_t* frame = nullptr;
        error_record error;
        EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error));
        EXPECT_EQ(error.code, -4);
        ++answered;
      }
    });
  }
  while (answered < 2 * calls_per_thread) {
    const tq720_configuration_info_t* current = nullptr;
    EXPECT_TRUE(tq720_get_current_configuration(handle, &current, nullptr));
  }
  for (auto& t : waiting) t.join();
}

// Parts keep coming but never make a frame (the faults are set before the
// start), so a frame call without a time-out would wait for ever: an
// operation that comes meanwhile, one that wakes no stand-by as well as a
// stop, ends its wait once it has lasted the part time-out, instead of
// waiting behind it for ever.
TEST_F(streaming_stress, an_operation_ends_a_frame_call_waiting_on_parts_that_never_make_a_frame) {
  struct frameless_case {
    const char* name;
    const char* family;
    std::uint32_t uid;
    sim::frame_faults fault;
  };
  sim::frame_faults dropped, short_part, foreign, corrupt;
  dropped.dropped_part = 1;
  short_part.short_part = 0;
  foreign.foreign_uid = true;
  corrupt.corrupt_meta = true;
  const std::vector<frameless_case> cases{
      {"dropped part", "tq590a", tq590_four_parts, dropped},
      {"part one byte short", "tq590a", tq590_four_parts, short_part},
      {"foreign uid", "tq720a", qvga_single, foreign},
      {"corrupt embedded rows", "tq720a", qvga_single, corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* handle = idle_camera(c.family, c.uid);
    ASSERT_NE(handle, nullptr);
    last_module().set_frame_faults(c.fault);
    error_record error;
    ASSERT_TRUE(tq720_start(handle, &error)) << error.text();
    const auto operation_ends_the_wait = [&](const std::function<bool(tq720_error_details_t*)>& operation) {
      // The patience passes in a fifth of a second.
      const tq::clock::scoped_scale quick(0.02);
      std::future<error_record> frame_call = std::async(std::launch::async, [handle] {
        const tq720_frame_t* frame = nullptr;
        error_record answer;
        EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &answer));
        return answer;
      });
      while (!camera(handle).gate().held()) std::this_thread::yield();
      error_record answer;
      EXPECT_TRUE(operation(&answer)) << answer.text();
      expect_answer(frame_call.get(), -4, "A timeout occured");
    };
    std::uint32_t value = 0;
    operation_ends_the_wait([&](tq720_error_details_t* e) { return tq720_get_property(handle, 8, &value, e); });
    operation_ends_the_wait([&](tq720_error_details_t* e) { return tq720_stop(handle, e); });
    const tq720_frame_t* frame = nullptr;
    EXPECT_FALSE(tq720_get_last_frame(handle, &frame, -1, &error));
    expect_answer(error, -1, "device is not streaming");
    destroy(handle);
  }
}

TEST_F(streaming_stress, buffered_recording_switched_while_frames_flow) {
  const tq::testing::temp_folder folder("recording_stress");
  const tq::testing::scoped_working_directory in_folder(folder.path());
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  std::atomic<bool> done{false};
  std::thread frames([&] {
    const tq720_frame_t* frame = nullptr;
    while (!done) tq720_get_last_frame(handle, &frame, testing::frame_timeout_ms, nullptr);
  });
  // A new recording is refused while the last one is still written. Its
  // switch-off takes effect at the next part and the flush follows, so the
  // flush may begin after a wait that saw none: the refusal then answers,
  // and the wait goes on.
  const auto start_recording = [&] {
    for (;;) {
      while (camera(handle).collector()->is_writing_raw_data()) std::this_thread::yield();
      error_record error;
      if (tq720_set_property(handle, 101, 1, &error)) return true;
      if (error.text() != "cannot change property state while writing raw data.") {
        ADD_FAILURE() << error.text();
        return false;
      }
    }
  };
  EXPECT_TRUE(tq720_set_property(handle, 102, 1, nullptr));
  for (int round = 0; round < 3 && start_recording(); ++round) {
    error_record error;
    EXPECT_TRUE(tq720_set_property(handle, 101, 0, &error)) << error.text();
  }
  done = true;
  frames.join();
}

TEST_F(streaming_stress, the_emergency_power_down_keeps_out_of_register_transactions) {
  auto* handle = streaming_camera("tq720a", qvga_single);
  ASSERT_NE(handle, nullptr);
  auto& module = last_module();
  module.journal().clear();
  std::atomic<bool> ended{false};
  std::thread writes([&] {
    while (!ended) {
      tq720_set_sensor_register(handle, 0x0810, 15, 0, 320, nullptr);
      tq720_set_spi_register(handle, 0x20, 1, 0xBEEF, 2, nullptr);
    }
  });
  sim::frame_faults hot;
  hot.laser_temperature = 150.0;
  module.set_frame_faults(hot);
  const tq720_frame_t* frame = nullptr;
  error_record error;
  while (tq720_get_last_frame(handle, &frame, testing::frame_timeout_ms, &error)) {
  }
  ended = true;
  writes.join();
  EXPECT_EQ(error.code, -5);

  // A selection is a read-modify-write of the bus's select register (one or
  // more); the next other transfer must be the access on that bus.
  const auto transfers = module.journal().transfers();
  const auto select_register_of = [](int bus) {
    return bus == 0 ? sim::bridge::select_bus0 : sim::bridge::select_bus1;
  };
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const auto& t = transfers[i];
    if (t.command != sim::command::write) continue;
    for (const int bus : {0, 1}) {
      if (t.apb_address != select_register_of(bus)) continue;
      std::size_t next = i + 1;
      while (next < transfers.size() && transfers[next].apb_address == t.apb_address) ++next;
      ASSERT_LT(next, transfers.size()) << "a selection without its access";
      EXPECT_EQ(transfers[next].bus, bus) << "transfer " << next << " is not the access of the selection at " << i;
    }
  }
}

// Two threads alternate frame calls with property, exposure, frame-rate,
// change and move calls while a third unplugs the module and plugs another.
TEST_F(streaming_stress, settings_changes_and_moves_race_frame_calls_and_an_unplug) {
  auto* handle = streaming_camera("tq280", tq280_movable);
  ASSERT_NE(handle, nullptr);
  const std::string uri = last_uri();
  std::atomic<int> calls{0};
  const auto caller = [&](std::uint32_t there, std::uint32_t back) {
    for (int round = 0; round < 20; ++round) {
      const tq720_frame_t* frame = nullptr;
      tq720_get_last_frame(handle, &frame, 200, nullptr);
      tq720_set_property(handle, 100, 0, nullptr);
      tq720_set_exposure_time(handle, 300, nullptr);
      tq720_set_frame_rate(handle, 15.0f, nullptr);
      tq720_move_configuration_uid(handle, round % 2 == 0 ? there : back, nullptr);
      tq720_set_configuration_uid(handle, round % 2 == 0 ? back : there, nullptr);
      ++calls;
    }
  };
  std::vector<std::thread> callers;
  callers.emplace_back(caller, tq280_movable_twin, tq280_movable);
  callers.emplace_back(caller, tq280_movable, tq280_movable_twin);
  std::thread replug([&] {
    while (calls < 10) std::this_thread::yield();
    sim::rack::instance().unplug(uri);
    sim::rack::instance().plug("tq280");
  });
  for (auto& thread : callers) thread.join();
  replug.join();
  destroy(handle);
}

}  // namespace
}  // namespace tessera
