/*
 * Checks that a body starts on a thread left over from a finished one, that bodies running at once
 * get separate threads, and that a reading_thread can tell whether its caller is the thread
 * running its body.
 */
#include "acquisition/reading_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessera {
namespace {

std::thread::id id_of_a_body() {
  std::thread::id ran_on;
  reading_thread([&] { ran_on = std::this_thread::get_id(); }).join();
  return ran_on;
}

TEST(reading_thread, a_thread_that_finished_a_body_runs_the_next_one) {
  const std::thread::id first = id_of_a_body();
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(id_of_a_body(), first);
}

TEST(reading_thread, bodies_running_together_get_threads_of_their_own_and_join_waits_for_them) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  std::atomic<int> finished{0};
  const auto body = [&] {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    ++finished;
  };
  reading_thread first(body);
  reading_thread second(body);
  {
    std::unique_lock lock(mutex);
    // Neither body may leave before both are in; run one after the other on a single thread, they
    // would never bring started to 2.
    changed.wait(lock, [&] { return started == 2; });
    release = true;
  }
  changed.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(finished, 2);
  EXPECT_FALSE(first.joinable());
}

TEST(reading_thread, knows_the_thread_running_its_body) {
  std::atomic<bool> inside{false};
  reading_thread running;
  // Holds the body back until the assignment to running is complete, since the body reads that
  // same object.
  std::atomic<bool> go{false};
  running = reading_thread([&] {
    while (!go) std::this_thread::yield();
    inside = running.is_current();
  });
  EXPECT_FALSE(running.is_current());
  go = true;
  running.join();
  EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace tessera
