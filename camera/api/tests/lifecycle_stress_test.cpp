// Threads at the C interface while modules come and go: for the thread
// sanitizer, and for deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sim/rack.h"
#include "tq720.h"

namespace {

// Initialised before main runs, so the variable is set before a test makes its first library call.
// The last argument 0 keeps a value already present in the environment.
const bool fast_clock = [] { return setenv("TQ_CLOCK_SCALE", "0.001", 0) == 0; }();

// With a count of 0 the library leaves the list pointer alone, so there is nothing to free.
void release_list(tq720_device_t** list, size_t count) {
  for (size_t i = 0; i < count; ++i) tq720_release_device(list[i]);
  if (count > 0) tq720_release_device_list(list);
}

TEST(lifecycle_stress, plugging_while_listing_creating_and_destroying) {
  ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // Alternates the families, tq720a for even rounds and tq280 for odd ones, with each module
    // unplugged before the next arrives. This thread alone sets stop, so the others run until its
    // 40 rounds are done.
    for (int i = 0; i < 40; ++i) {
      const auto uri = sim::rack::instance().plug(i % 2 == 0 ? "tq720a" : "tq280");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sim::rack::instance().unplug(uri);
    }
    stop = true;
  });
  threads.emplace_back([&] {
    while (!stop) {
      tq720_device_t** list = nullptr;
      size_t count = 0;
      if (tq720_get_device_list(&list, &count, nullptr)) release_list(list, count);
    }
  });
  for (int worker = 0; worker < 2; ++worker) {
    threads.emplace_back([&] {
      while (!stop) {
        tq720_device_t** list = nullptr;
        size_t count = 0;
        if (!tq720_get_device_list(&list, &count, nullptr) || count == 0) continue;
        tq720_handle* handle = nullptr;
        // Both workers ask for the first listed module, which the other may hold or which may be
        // gone by now. A refused create is therefore normal, and only a successful one is
        // destroyed.
        if (tq720_create(&handle, list[0], nullptr, nullptr, nullptr)) tq720_destroy(handle, nullptr);
        release_list(list, count);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(tq720_shutdown(nullptr));
  sim::rack::instance().reset();
}

TEST(lifecycle_stress, initialise_races_shutdown) {
  sim::rack::instance().plug("tq280");
  std::vector<std::thread> threads;
  for (int side = 0; side < 2; ++side) {
    threads.emplace_back([side] {
      for (int i = 0; i < 20; ++i) {
        // The answers are ignored because they depend on scheduling: an initialise that finds the
        // library already running is refused.
        if (side == 0) {
          tq720_initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
        } else {
          tq720_shutdown(nullptr);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Either side may have come last, so this shutdown brings the library to a known state before
  // the list call that must fail.
  EXPECT_TRUE(tq720_shutdown(nullptr));
  tq720_error_details_t error{};
  tq720_device_t** list = nullptr;
  size_t count = 0;
  EXPECT_FALSE(tq720_get_device_list(&list, &count, &error));
  EXPECT_EQ(error.code, -1);
  sim::rack::instance().reset();
}

}  // namespace
