// Modules that arrive and leave while tq720_shutdown runs. The exports are
// linked into the test, so that it can hold an arrival where the library
// logs it and reach the enumerator's hook.
#include <OniCAPI.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "device/library_threads.h"
#include "library_state.h"
#include "sim/rack.h"
#include "tessera/log_manager.h"
#include "tq720.h"

namespace {

const bool fast_clock = [] { return setenv("TQ_CLOCK_SCALE", "0.001", 0) == 0; }();

// Bounded only so that a library that never gets there ends the test
// instead of hanging it.
constexpr auto generous_while = std::chrono::minutes(2);

// The application's device callbacks, counted.
class device_events {
 public:
  static void connected(const tq720_device_t* device, void* self) {
    static_cast<device_events*>(self)->add(device, 1, 0);
  }
  static void disconnected(const tq720_device_t* device, void* self) {
    static_cast<device_events*>(self)->add(device, 0, 1);
  }
  std::pair<int, int> counts() const {
    const std::lock_guard lock(mutex_);
    return {connected_, disconnected_};
  }

 private:
  void add(const tq720_device_t* device, int connected, int disconnected) {
    tq720_release_device(const_cast<tq720_device_t*>(device));
    const std::lock_guard lock(mutex_);
    connected_ += connected;
    disconnected_ += disconnected;
  }
  mutable std::mutex mutex_;
  int connected_ = 0;
  int disconnected_ = 0;
};

// Holds the library thread that logs an arrival, before the module is read,
// until released: OpenNI2 is then still reporting that arrival.
class arrival_hold final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  bool wait_until_holding() {
    std::unique_lock lock(state_mutex_);
    return changed_.wait_for(lock, generous_while, [this] { return holding_; });
  }
  void release() {
    {
      const std::lock_guard lock(state_mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  void sink_it_(const spdlog::details::log_msg& message) override {
    if (std::string_view(message.payload.data(), message.payload.size()) != "Device connected") return;
    std::unique_lock lock(state_mutex_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void flush_() override {}

  std::mutex state_mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

TEST(shutdown_during_hot_plug, an_arrival_being_read_and_a_departure_are_handled_while_listening_stops) {
  auto& rack = sim::rack::instance();
  device_events events;
  const auto leaving = rack.plug("tq720a");
  ASSERT_TRUE(tq720_initialize(device_events::connected, device_events::disconnected, &events, nullptr, nullptr));
  auto hold = std::make_shared<arrival_hold>();
  tessera::log_manager::instance().attach_sink(hold);
  // Both land as the enumerator stops listening: the held arrival goes on
  // reading its module, and the departure is reported behind it.
  tessera::library_state.load()->stop_listening_hook = [&] {
    hold->release();
    rack.unplug(leaving);
  };
  std::thread arriving([&] { rack.plug("tq280"); });
  ASSERT_TRUE(hold->wait_until_holding());
  EXPECT_TRUE(tq720_shutdown(nullptr));
  arriving.join();
  tessera::log_manager::instance().detach_sink(hold);
  EXPECT_EQ(events.counts(), std::make_pair(2, 1));
  rack.reset();
}

// libOpenNI2 deadlocks when a board arrives while it tears its drivers
// down, so the library never does: an application's own OpenNI2 device
// stays open across tq720_shutdown, and a module that arrives as it closes
// is listed by the next initialise.
TEST(shutdown_during_hot_plug, shutdown_leaves_openni2_running_for_boards_that_come_at_any_moment) {
  auto& rack = sim::rack::instance();
  const auto uri = rack.plug("tq720a");
  ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr));
  OniDeviceHandle device = nullptr;
  ASSERT_EQ(tessera::library_call([&] { return oniDeviceOpen(uri.c_str(), &device); }), ONI_STATUS_OK);
  rack.find(uri)->set_device_closed_hook([&rack] { rack.plug("tq280"); });
  EXPECT_TRUE(tq720_shutdown(nullptr));
  tessera::library_call([&] { oniDeviceClose(device); });
  rack.find(uri)->set_device_closed_hook(nullptr);
  ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr));
  tq720_device_t** list = nullptr;
  std::size_t count = 0;
  ASSERT_TRUE(tq720_get_device_list(&list, &count, nullptr));
  for (std::size_t i = 0; i < count; ++i) tq720_release_device(list[i]);
  if (count > 0) tq720_release_device_list(list);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(tq720_shutdown(nullptr));
  rack.reset();
}

}  // namespace
