/*
 * Walks the C interface through initialise, list, create, destroy and shutdown on simulated
 * modules, checking the answer, code and text of the calls. The fixture plugs modules into the
 * shared rack, starts the library with a callback_log as user data and undoes both after each
 * test. Connect and disconnect callbacks append serials to that log under its mutex, and a test
 * that expects a later event waits on it. Device records handed out by the library are released by
 * whoever received them, in the callbacks as well as in the helpers.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sim/rack.h"
#include "tq720.h"

namespace {

// The library's project clock runs fast in this process: the 5 s device
// wait and the power steps take no real time.
const bool fast_clock = [] { return setenv("TQ_CLOCK_SCALE", "0.001", 0) == 0; }();

// Starts with code 1, which no check here expects, so a success has to write its 0 to be noticed.
struct error_record : tq720_error_details_t {
  error_record() : tq720_error_details_t{1, nullptr} {}
  // A std::string must not be built from a null pointer, so a missing message reads as empty text.
  std::string text() const { return message == nullptr ? "" : message; }
};

// The device records the application's callbacks were handed.
struct callback_log {
  // Guards events, which the callbacks append to while a test may be waiting in wait_for.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  // Static, because the C interface takes plain function pointers; the log itself travels through
  // the user data pointer.
  static void connected(const tq720_device_t* device, void* self) { add(self, "+", device); }
  static void disconnected(const tq720_device_t* device, void* self) { add(self, "-", device); }
  static void add(void* self, const char* what, const tq720_device_t* device) {
    auto* log = static_cast<callback_log*>(self);
    std::lock_guard lock(log->mutex);
    // The serial is copied into the event before the record is released, as its text may not be
    // read afterwards.
    log->events.push_back(std::string(what) + device->serial_number);
    tq720_release_device(const_cast<tq720_device_t*>(device));
    log->changed.notify_all();
  }
  // Counts events since the log was made, not new ones: after one connect, waiting for a
  // disconnect means waiting for 2. The predicate also covers events that came before the call.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
  }
};

// Serials of tq720_get_device_list, every copy released.
std::vector<std::string> listed_serials() {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  EXPECT_TRUE(tq720_get_device_list(&list, &count, nullptr));
  std::vector<std::string> serials;
  for (size_t i = 0; i < count; ++i) {
    serials.emplace_back(list[i]->serial_number);
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  return serials;
}

class lifecycle_test : public ::testing::Test {
 protected:
  // Shutdown also succeeds when the library is not running, so tests may stop it themselves. It
  // comes before the rack is emptied, so the removals of the reset are not reported to the
  // callbacks.
  void TearDown() override {
    tq720_shutdown(nullptr);
    sim::rack::instance().reset();
  }
  // Initialises over the built-in bundle with the modules already plugged.
  void initialize(std::vector<std::string_view> families = {}) {
    // Keeps the URIs in plug order, so uris[0] belongs to the first family given.
    for (const auto family : families) uris.push_back(sim::rack::instance().plug(family));
    error_record error;
    ASSERT_TRUE(tq720_initialize(&callback_log::connected, &callback_log::disconnected, &callbacks, nullptr, &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.text(), "success");
  }
  // The enumerator's own record of the first module, as a caller holds it.
  tq720_device_t* first_device() {
    tq720_device_t** list = nullptr;
    size_t count = 0;
    EXPECT_TRUE(tq720_get_device_list(&list, &count, nullptr));
    EXPECT_GE(count, 1u);
    // Releases the other records and the list but keeps the first record, which the caller then
    // has to release. At least one module must be plugged.
    for (size_t i = 1; i < count; ++i) tq720_release_device(list[i]);
    auto* device = list[0];
    tq720_release_device_list(list);
    return device;
  }

  callback_log callbacks;
  std::vector<std::string> uris;
};

TEST_F(lifecycle_test, initialise_once_and_shutdown_always_succeeds) {
  error_record error;
  EXPECT_TRUE(tq720_shutdown(&error));
  EXPECT_EQ(error.text(), "success");
  initialize({"tq720a", "tq280"});
  EXPECT_FALSE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "library is already initialized");
  EXPECT_EQ(listed_serials(), (std::vector<std::string>{"TQ720A-0001", "TQ280-0007"}));
  // Compared without waiting: modules plugged beforehand are expected to be reported by the time
  // initialise returns.
  EXPECT_EQ(callbacks.events, (std::vector<std::string>{"+TQ720A-0001", "+TQ280-0007"}));
  EXPECT_TRUE(tq720_shutdown(&error));
  EXPECT_FALSE(tq720_get_device_list(nullptr, nullptr, nullptr));
  tq720_device_t** list = nullptr;
  size_t count = 0;
  EXPECT_FALSE(tq720_get_device_list(&list, &count, &error));
  EXPECT_EQ(error.text(), "library is not initialized");
}

TEST_F(lifecycle_test, failed_enumerator_builds_leave_the_library_uninitialised) {
  error_record error;
  EXPECT_FALSE(tq720_initialize(nullptr, nullptr, nullptr, "/nonexistent/bundle", &error));
  EXPECT_EQ(error.text(), "failed to start enumerator");
  // Succeeds only if the failed attempt left nothing behind, as an initialised library would
  // refuse a second start.
  initialize();
}

TEST_F(lifecycle_test, failed_start_keeps_the_library_initialised_until_shutdown) {
  sim::rack::instance().plug("tq280");
  error_record error;
  const tq720_device_property_t property{nullptr, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  // This call and the later successful one differ only in the argument before the error record, 5
  // here and 0 there.
  EXPECT_FALSE(tq720_initialize_with_device_property(nullptr, nullptr, nullptr, nullptr, property, 5, &error));
  EXPECT_EQ(error.text(), "failed to start enumerator");
  // The helper also checks that the list call itself succeeds, so the library counts as
  // initialised although it lists no module.
  EXPECT_TRUE(listed_serials().empty());
  EXPECT_FALSE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(error.text(), "library is already initialized");
  tq720_shutdown(nullptr);
  EXPECT_TRUE(tq720_initialize_with_device_property(nullptr, nullptr, nullptr, nullptr, property, 0, &error));
  EXPECT_EQ(listed_serials(), (std::vector<std::string>{"TQ280-0007"}));
}

TEST_F(lifecycle_test, empty_device_list_leaves_the_list_alone) {
  initialize();
  // A marker address that is only compared, never followed. The count starts at 3 so that the 0
  // must really have been written.
  auto** list = reinterpret_cast<tq720_device_t**>(0x10);
  size_t count = 3;
  error_record error;
  EXPECT_TRUE(tq720_get_device_list(&list, &count, &error));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, reinterpret_cast<tq720_device_t**>(0x10));
  EXPECT_FALSE(tq720_get_device_list(nullptr, &count, &error));
  EXPECT_EQ(error.code, -3);
}

TEST_F(lifecycle_test, create_destroy_and_the_handle_check) {
  initialize({"tq720a"});
  auto* device = first_device();
  tq720_handle* handle = nullptr;
  error_record error;
  ASSERT_TRUE(tq720_create(&handle, device, nullptr, nullptr, &error));
  ASSERT_NE(handle, nullptr);
  tq720_handle* second = nullptr;
  // The first camera is still open, so the same device record is refused.
  EXPECT_FALSE(tq720_create(&second, device, nullptr, nullptr, &error));
  EXPECT_EQ(error.text(), "cannot instantiate an already instantiated device.");
  EXPECT_FALSE(tq720_create(nullptr, device, nullptr, nullptr, &error));
  EXPECT_EQ(error.code, -3);

  EXPECT_TRUE(tq720_destroy(handle, &error));
  EXPECT_EQ(error.text(), "success");
  // Three kinds of bad handle follow: one already destroyed and an address that never was a handle
  // both give -2, while null gives -3 as a missing argument.
  EXPECT_FALSE(tq720_destroy(handle, &error));
  EXPECT_EQ(error.code, -2);
  EXPECT_EQ(error.text(), "An invalid handle was passed.");
  EXPECT_FALSE(tq720_destroy(reinterpret_cast<tq720_handle*>(&error), &error));
  EXPECT_EQ(error.code, -2);
  EXPECT_FALSE(tq720_destroy(nullptr, &error));
  EXPECT_EQ(error.code, -3);

  ASSERT_TRUE(tq720_create(&handle, nullptr, nullptr, nullptr, &error)) << "waits for the first device";
  EXPECT_TRUE(tq720_destroy(handle, nullptr));
  tq720_release_device(device);
}

TEST_F(lifecycle_test, create_without_any_module_or_for_an_absent_path) {
  error_record error;
  tq720_handle* handle = nullptr;
  EXPECT_FALSE(tq720_create(&handle, nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(error.text(), "library is not initialized");
  initialize();
  // With no module plugged, the 5 s wait for a device has to run out; at scale 0.001 that is 5 ms
  // of real time.
  EXPECT_FALSE(tq720_create(&handle, nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "couldn't find a valid device");

  char absent[] = "sim-module://tq720a/424242";
  char serial[] = "none";
  // Filled in by hand with a path no plugged module has. It lives on the stack, so it is not given
  // to tq720_release_device.
  const tq720_device_t record{0x7E2B, 0x0C57, 0, 0, serial, absent, absent};
  EXPECT_FALSE(tq720_create(&handle, &record, nullptr, nullptr, &error));
  EXPECT_EQ(error.text(), "couldn't find a valid device");
}

TEST_F(lifecycle_test, a_disconnected_camera_is_told_and_stays_destroyable) {
  initialize({"tq720a"});
  auto* device = first_device();
  // Filled by the camera's own disconnect callback, separately from the library-wide log, so that
  // both notices can be checked.
  struct notice {
    std::mutex mutex;
    std::condition_variable changed;
    std::string serial, path;
  } camera_notice;
  tq720_handle* handle = nullptr;
  ASSERT_TRUE(tq720_create(
      &handle, device,
      [](const tq720_device_t* gone, void* self) {
        auto* n = static_cast<notice*>(self);
        // Serial and path are set under one lock, so a waiter that sees a serial also sees its
        // path.
        std::lock_guard lock(n->mutex);
        n->serial = gone->serial_number;
        n->path = gone->control_path;
        n->changed.notify_all();
      },
      &camera_notice, nullptr));
  sim::rack::instance().unplug(uris[0]);
  // The connect at start is the first event, the unplug the second.
  ASSERT_TRUE(callbacks.wait_for(2));
  {
    std::unique_lock lock(camera_notice.mutex);
    ASSERT_TRUE(
        camera_notice.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !camera_notice.serial.empty(); }));
  }
  EXPECT_EQ(camera_notice.serial, "TQ720A-0001");
  EXPECT_EQ(camera_notice.path, uris[0]);
  EXPECT_EQ(callbacks.events.back(), "-TQ720A-0001");
  EXPECT_TRUE(listed_serials().empty());
  error_record error;
  // The module is gone, yet its handle stays valid until it is destroyed here.
  EXPECT_TRUE(tq720_destroy(handle, &error));
  tq720_release_device(device);
}

TEST_F(lifecycle_test, shutdown_destroys_a_live_camera_with_a_warning) {
  initialize({"tq280"});
  auto* device = first_device();
  tq720_handle* handle = nullptr;
  ASSERT_TRUE(tq720_create(&handle, device, nullptr, nullptr, nullptr));
  ::testing::internal::CaptureStdout();
  // Capturing starts after create, so the output searched below comes from the shutdown.
  EXPECT_TRUE(tq720_shutdown(nullptr));
  const auto output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("destroying camera left open at shutdown: " + uris[0]), std::string::npos) << output;
  error_record error;
  // The stopped library is reported first: the text is not the one for an invalid handle.
  EXPECT_FALSE(tq720_destroy(handle, &error));
  EXPECT_EQ(error.text(), "library is not initialized");
  tq720_release_device(device);
}

// Uses no fixture, so no module is plugged and the library is not started for these calls.
TEST(library_entries, version_release_and_entries_without_a_camera) {
  const auto version = tq720_get_version();
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 5u);
  EXPECT_EQ(version.patch, 2u);
  EXPECT_STREQ(version.build, "lnx");
  EXPECT_FALSE(tq720_release_pointer(nullptr));
  // Memory from malloc is accepted and handed over for good, so the test keeps no pointer to it.
  EXPECT_TRUE(tq720_release_pointer(std::malloc(8)));
  tq720_release_device(nullptr);
  tq720_release_device_list(nullptr);

  error_record error;
  uint8_t byte = 0;
  // Answered with "not supported" even though the handle is null and the library is not running.
  EXPECT_FALSE(tq720_read_i2c(nullptr, 0x50, 0, &byte, 1, &error));
  EXPECT_EQ(error.text(), "not supported");
  EXPECT_FALSE(tq720_write_i2c(nullptr, 0x50, 0, &byte, 1, nullptr));
  EXPECT_FALSE(tq720_set_backend_gpio(nullptr, 1, &error));
  EXPECT_EQ(error.code, -1);
}

}  // namespace
