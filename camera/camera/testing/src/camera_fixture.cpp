/*
 * Gives tests cameras on simulated modules and cleans up after them. Plugging a module records its
 * URI and starts the library once; creation then looks that URI up in the library's device list
 * and records the new handle. Teardown works from those records, so a handle destroyed early has
 * to leave them.
 */
#include "tessera/testing/camera_fixture.h"

#include <algorithm>

namespace tessera::testing {

void camera_fixture::TearDown() {
  // Cameras go first, then the library if it was started, and last the rack their modules sit in.
  for (auto* handle : handles_) tq720_destroy(handle, nullptr);
  handles_.clear();
  if (initialized_) tq720_shutdown(nullptr);
  sim::rack::instance().reset();
}

std::string camera_fixture::plug(std::string_view family, std::string_view image) {
  uris_.push_back(sim::rack::instance().plug(family, image));
  if (!initialized_) {
    error_record init_error;
    EXPECT_TRUE(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &init_error)) << init_error.text();
    // Set even when the expectation above fails, so later plugs do not try again and teardown
    // still shuts the library down.
    initialized_ = true;
  }
  return uris_.back();
}

tq720_handle* camera_fixture::create_on(const std::string& uri, const char* data_bundle_path,
                                        tq720_error_details_t* error, tq720_device_event_callback disconnected,
                                        void* user_data) {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  EXPECT_TRUE(tq720_get_device_list(&list, &count, nullptr));
  tq720_device_t* device = nullptr;
  for (size_t i = 0; i < count; ++i) {
    // Keeps the first entry with this path; every other entry, a repeated path included, is
    // released here, and the list itself afterwards.
    if (device == nullptr && uri == list[i]->control_path) {
      device = list[i];
    } else {
      tq720_release_device(list[i]);
    }
  }
  if (count > 0) tq720_release_device_list(list);
  EXPECT_NE(device, nullptr) << "module " << uri << " is not listed";
  if (device == nullptr) return nullptr;
  tq720_handle* handle = nullptr;
  error_record own_error;
  const bool made = tq720_create_with_data_bundle(&handle, device, disconnected, user_data, data_bundle_path,
                                                  error != nullptr ? error : &own_error);
  // Released before the result is looked at, so a failed creation gives its device back too.
  tq720_release_device(device);
  if (!made) return nullptr;
  handles_.push_back(handle);
  return handle;
}

tq720_handle* camera_fixture::create(std::string_view family, std::string_view image) {
  error_record error;
  auto* handle = create_on(plug(family, image), nullptr, &error);
  EXPECT_NE(handle, nullptr) << error.text();
  return handle;
}

void camera_fixture::destroy(tq720_handle* handle) {
  // Without this, TearDown would destroy the same handle a second time.
  handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
  EXPECT_TRUE(tq720_destroy(handle, nullptr));
}

void camera_fixture::expect_handle_checks(const handle_entry& call, tq720_handle* destroyed) {
  error_record error;
  EXPECT_FALSE(call(nullptr, &error));
  EXPECT_EQ(error.code, -3);
  EXPECT_EQ(error.text(), "Null pointer was passed as an argument.");
  // Back to code 1 and no message, so the next checks see only what the second call wrote.
  error = {};
  EXPECT_FALSE(call(destroyed, &error));
  EXPECT_EQ(error.code, -2);
  EXPECT_EQ(error.text(), "An invalid handle was passed.");
}

void camera_fixture::expect_argument_checks(const std::vector<checked_entry>& entries, std::string_view family) {
  // The live camera stays recorded for TearDown, while the second, on its own module, is destroyed
  // to supply a stale handle. A failed assertion here leaves only this function, not the calling
  // test.
  auto* live = create(family);
  ASSERT_NE(live, nullptr);
  auto* destroyed = create_on(plug(family));
  ASSERT_NE(destroyed, nullptr);
  destroy(destroyed);

  for (const auto& [name, call, null_calls] : entries) {
    SCOPED_TRACE(name);
    expect_handle_checks(call, destroyed);
    for (const auto& null_call : null_calls) {
      error_record refused;
      EXPECT_FALSE(null_call(live, &refused));
      EXPECT_EQ(refused.code, -3);
      EXPECT_EQ(refused.text(), "Null pointer was passed as an argument.");
    }
  }
}

std::vector<std::uint8_t> camera_fixture::raw_calibration(tq720_handle* handle) {
  void* data = nullptr;
  std::uint64_t size = 0;
  EXPECT_TRUE(tq720_get_raw_calibration_data(handle, &data, &size, nullptr));
  const auto* first = static_cast<const std::uint8_t*>(data);
  // The bytes are copied before the release below, so the result outlives the library's buffer.
  std::vector<std::uint8_t> copy(first, first + size);
  tq720_release_pointer(data);
  return copy;
}

}  // namespace tessera::testing
