// The C interface in the hands of an application whose threads come and go:
// threads that call camera exports and end, then a camera created and
// streamed from a new thread; and a thread pool that streams two cameras,
// round after round with a new pool each time. The process runs without any
// environment tuning of the C library: threads that ended must leave nothing
// behind that a later call trips over.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tq720.h"

namespace {

constexpr int rounds = 3;
constexpr int ended_threads = 16;
constexpr int pool_threads = 8;
constexpr int frames = 30;
// Generous beside a 30 fps period: a sanitizer build on a loaded machine can
// take seconds for the first frame after a start.
constexpr int frame_wait_ms = 10000;
constexpr std::uint32_t width_register = 0x0810;

std::string describe(const char* step, const tq720_error_details_t& error) {
  return std::string(step) + ": " + std::to_string(error.code) + " " + (error.message ? error.message : "");
}

// Runs `body` on a thread of its own and waits until that thread has ended.
template <typename Body>
void on_new_thread(Body&& body) {
  std::thread(std::forward<Body>(body)).join();
}

std::vector<std::string> control_paths() {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  std::vector<std::string> paths;
  tq720_error_details_t error{};
  EXPECT_TRUE(tq720_get_device_list(&list, &count, &error)) << describe("tq720_get_device_list", error);
  for (size_t i = 0; i < count; ++i) {
    paths.emplace_back(list[i]->control_path);
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  return paths;
}

// The smallest mode the module offers (the faster of equal sizes): the test
// is about threads, not pixels, and full-size frames under a sanitizer only
// make it slow.
void choose_smallest_mode(tq720_handle* camera) {
  tq720_configuration_info_t** modes = nullptr;
  std::uint64_t count = 0;
  tq720_error_details_t error{};
  ASSERT_TRUE(tq720_get_configuration_list(camera, &modes, &count, &error))
      << describe("tq720_get_configuration_list", error);
  ASSERT_GT(count, 0u);
  const auto pixels = [](const tq720_configuration_info_t* mode) { return std::uint64_t{mode->width} * mode->height; };
  const tq720_configuration_info_t* smallest = modes[0];
  for (std::uint64_t i = 1; i < count; ++i) {
    const auto* mode = modes[i];
    if (pixels(mode) < pixels(smallest) ||
        (pixels(mode) == pixels(smallest) && mode->frame_rate > smallest->frame_rate)) {
      smallest = mode;
    }
  }
  const std::uint32_t uid = smallest->uid;
  tq720_release_pointer(modes);
  EXPECT_TRUE(tq720_set_configuration_uid(camera, uid, &error)) << describe("tq720_set_configuration_uid", error);
}

tq720_handle* create_camera(const std::string& control_path) {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  tq720_handle* camera = nullptr;
  tq720_error_details_t error{};
  if (!tq720_get_device_list(&list, &count, &error)) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (camera == nullptr && control_path == list[i]->control_path) {
      EXPECT_TRUE(tq720_create(&camera, list[i], nullptr, nullptr, &error)) << describe("tq720_create", error);
      if (camera != nullptr) choose_smallest_mode(camera);
    }
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  return camera;
}

void initialize() {
  tq720_error_details_t error{};
  ASSERT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error)) << describe("tq720_initialize", error);
}

void shut_down() { EXPECT_TRUE(tq720_shutdown(nullptr)); }

void destroy(tq720_handle* camera) {
  tq720_error_details_t error{};
  EXPECT_TRUE(tq720_destroy(camera, &error)) << describe("tq720_destroy", error);
}

void start(tq720_handle* camera) {
  tq720_error_details_t error{};
  EXPECT_TRUE(tq720_start(camera, &error)) << describe("tq720_start", error);
}

void stop(tq720_handle* camera) {
  tq720_error_details_t error{};
  EXPECT_TRUE(tq720_stop(camera, &error)) << describe("tq720_stop", error);
}

void take_frame(tq720_handle* camera) {
  const tq720_frame_t* frame = nullptr;
  tq720_error_details_t error{};
  EXPECT_TRUE(tq720_get_last_frame(camera, &frame, frame_wait_ms, &error)) << describe("tq720_get_last_frame", error);
}

// What an application thread asks of a camera: a sensor register (which
// goes to the module), a property and the serial number.
void call_exports(tq720_handle* camera) {
  tq720_error_details_t error{};
  std::uint32_t value = 0;
  EXPECT_TRUE(tq720_get_sensor_register(camera, width_register, 15, 0, &value, &error))
      << describe("tq720_get_sensor_register", error);
  EXPECT_TRUE(tq720_get_property(camera, TQ720_PROPERTY_FILTERING, &value, &error))
      << describe("tq720_get_property", error);
  char* serial = nullptr;
  EXPECT_TRUE(tq720_get_serial_number(camera, &serial, &error)) << describe("tq720_get_serial_number", error);
  tq720_release_pointer(serial);
}

// A fixed set of threads taking tasks in turn; they end when it goes.
class thread_pool {
 public:
  explicit thread_pool(int size) {
    for (int i = 0; i < size; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~thread_pool() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  template <typename Task>
  auto submit(Task task) -> std::future<decltype(task())> {
    auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
    auto result = packaged->get_future();
    {
      const std::lock_guard lock(mutex_);
      tasks_.emplace_back([packaged] { (*packaged)(); });
    }
    work_.notify_one();
    return result;
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// What a round's ended threads did: called exports on one camera, each on a
// thread of its own.
void sixteen_threads_call_exports() {
  tq720_handle* shared = nullptr;
  on_new_thread([&] { shared = create_camera(control_paths().front()); });
  ASSERT_NE(shared, nullptr);
  std::vector<std::thread> callers;
  for (int i = 0; i < ended_threads; ++i) callers.emplace_back([shared] { call_exports(shared); });
  for (auto& caller : callers) caller.join();
  on_new_thread([shared] { destroy(shared); });
}

// What a round's ended threads did: a pool of eight streamed two cameras,
// every step a task, and was taken down.
void a_pool_streams_two_cameras() {
  thread_pool pool(pool_threads);
  const auto paths = pool.submit(control_paths).get();
  ASSERT_EQ(paths.size(), 2u);
  std::vector<std::future<tq720_handle*>> created;
  for (const auto& path : paths) created.push_back(pool.submit([path] { return create_camera(path); }));
  std::vector<tq720_handle*> cameras;
  for (auto& camera : created) cameras.push_back(camera.get());
  ASSERT_NE(cameras[0], nullptr);
  ASSERT_NE(cameras[1], nullptr);
  std::vector<std::future<void>> steps;
  for (auto* camera : cameras) steps.push_back(pool.submit([camera] { start(camera); }));
  for (auto& step : steps) step.get();
  steps.clear();
  for (int frame = 0; frame < frames; ++frame) {
    for (auto* camera : cameras) {
      steps.push_back(pool.submit([camera] {
        take_frame(camera);
        call_exports(camera);
      }));
    }
  }
  for (auto& step : steps) step.get();
  steps.clear();
  for (auto* camera : cameras) {
    steps.push_back(pool.submit([camera] {
      stop(camera);
      destroy(camera);
    }));
  }
  for (auto& step : steps) step.get();
}

// Three rounds: the library initialised on a thread that ends, application
// threads that call it and end, then a camera created, streamed and
// destroyed on a new thread, and the library shut down on another.
struct threads_case {
  const char* name;
  void (*ended_threads)();
};

const threads_case cases[] = {
    {"sixteen_threads_that_called_exports", sixteen_threads_call_exports},
    {"a_pool_of_eight_that_streamed_two_cameras", a_pool_streams_two_cameras},
};

class application_threads : public testing::TestWithParam<threads_case> {};

TEST_P(application_threads, leave_a_camera_made_on_a_new_thread_working) {
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    on_new_thread(initialize);
    GetParam().ended_threads();
    if (HasFatalFailure()) return;
    on_new_thread([] {
      tq720_handle* camera = create_camera(control_paths().front());
      ASSERT_NE(camera, nullptr);
      start(camera);
      for (int frame = 0; frame < frames; ++frame) take_frame(camera);
      stop(camera);
      destroy(camera);
    });
    on_new_thread(shut_down);
  }
}

INSTANTIATE_TEST_SUITE_P(rounds, application_threads, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
