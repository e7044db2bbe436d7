// A module that arrives while the process exits, after the library's static
// destructors have run: the library reads and logs it on its own thread as
// at any other time. A logger destroyed by exit shows as a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/rack.h"
#include "tq720.h"

namespace {

const bool fast_clock = [] { return setenv("TQ_CLOCK_SCALE", "0.001", 0) == 0; }();

std::mutex arrivals_mutex;
std::condition_variable arrived;
int arrivals = 0;

void count_arrival(const tq720_device_t* device, void*) {
  tq720_release_device(const_cast<tq720_device_t*>(device));
  {
    const std::lock_guard lock(arrivals_mutex);
    ++arrivals;
  }
  arrived.notify_all();
}

void module_arrives() {
  sim::rack::instance().plug("tq720a");
  std::unique_lock lock(arrivals_mutex);
  // Bounded only so that a library that never reports the module ends the
  // test instead of hanging it.
  if (!arrived.wait_for(lock, std::chrono::minutes(2), [] { return arrivals == 1; })) {
    std::fprintf(stderr, "at exit: the module that arrived was not reported\n");
    std::_Exit(1);
  }
}

TEST(library_exit, a_module_arriving_while_the_process_exits_is_read_and_logged) {
  // The rack is made before the exit handler is registered, so it outlives
  // it; the library's statics are made after, so that without care they
  // would be gone when the handler runs.
  sim::rack::instance();
  ASSERT_EQ(std::atexit(module_arrives), 0);
  // Initialised and never shut down, as a program that returns from main.
  ASSERT_TRUE(tq720_initialize(count_arrival, nullptr, nullptr, nullptr, nullptr));
  tq720_device_t** list = nullptr;
  std::size_t count = 0;
  ASSERT_TRUE(tq720_get_device_list(&list, &count, nullptr));
  EXPECT_EQ(count, 0u);
}

}  // namespace
