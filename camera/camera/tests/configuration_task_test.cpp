#include "camera/configuration_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace tessera {
namespace {

// Notes the thread that destroys the last copy of it.
struct release_witness {
  std::shared_ptr<std::thread::id> released_on;
  ~release_witness() {
    if (released_on) *released_on = std::this_thread::get_id();
  }
};

// What a body holds (its captures, the result or exception it leaves) may
// still be read by the owner; it is released on the owner's thread after the
// join, whether or not anyone took the result.
TEST(configuration_task, what_the_body_holds_is_released_on_the_owners_thread) {
  for (const bool result_taken : {false, true}) {
    auto released_on = std::make_shared<std::thread::id>();
    configuration_task task;
    task.package(std::packaged_task<configuration_task_result()>(
        [witness = release_witness{released_on}]() -> configuration_task_result {
          throw std::runtime_error("unknown uid");
        }));
    {
      auto future = task.take_future();
      task.run();
      if (result_taken) {
        EXPECT_THROW(get_configuration_task_result(future), std::runtime_error);
      }
    }
    task.join();
    EXPECT_EQ(*released_on, std::this_thread::get_id()) << "result taken: " << result_taken;
  }
}

TEST(configuration_task, runs_a_packaged_body_once) {
  int runs = 0;
  configuration_task task;
  task.package(std::packaged_task<configuration_task_result()>([&runs] {
    ++runs;
    return configuration_task_result{true, {}};
  }));
  auto future = task.take_future();
  task.run();
  task.run();
  EXPECT_TRUE(get_configuration_task_result(future).first);
  task.join();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tessera
