#pragma once

// Cameras on simulated modules, made the way an application makes them:
// the library initialised over the rack, each camera created through
// tq720_create on its module. The test reaches the camera object behind a
// handle for what the C interface does not show. The project clock runs fast
// so power steps and waits take no real time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/tq720_camera.h"
#include "sim/rack.h"
#include "tq/clock.h"
#include "tq720.h"

namespace tessera::testing {

// An error record that starts as neither success nor any failure.
struct error_record : tq720_error_details_t {
  error_record() : tq720_error_details_t{1, nullptr} {}
  std::string text() const { return message == nullptr ? "" : message; }
};

// A C entry taking a camera handle, its other arguments bound.
using handle_entry = std::function<bool(tq720_handle*, tq720_error_details_t*)>;

// An entry called with valid arguments, and once with each of its
// null-checked pointers left null.
struct checked_entry {
  const char* name;
  handle_entry call;
  std::vector<handle_entry> null_calls;
};

class camera_fixture : public ::testing::Test {
 protected:
  void TearDown() override;

  // Plugs a module, initialising the library on first use; returns its URI.
  std::string plug(std::string_view family = "tq720a", std::string_view image = {});
  // Creates a camera on a plugged module; null when creation fails, with
  // `error` filled.
  tq720_handle* create_on(const std::string& uri, const char* data_bundle_path = nullptr,
                          tq720_error_details_t* error = nullptr, tq720_device_event_callback disconnected = nullptr,
                          void* user_data = nullptr);
  // Both at once; the camera must be made.
  tq720_handle* create(std::string_view family = "tq720a", std::string_view image = {});
  // Destroys a camera made by `create` before the test ends.
  void destroy(tq720_handle* handle);

  // The answers every such entry owes a null handle (-3) and one destroyed
  // before (-2).
  static void expect_handle_checks(const handle_entry& call, tq720_handle* destroyed);

  // Each entry's handle checks, and -3 for each null pointer on a live
  // camera of `family`.
  void expect_argument_checks(const std::vector<checked_entry>& entries, std::string_view family = "tq720a");

  // A copy of the camera's raw calibration record.
  static std::vector<std::uint8_t> raw_calibration(tq720_handle* handle);

  static tq720& camera(tq720_handle* handle) { return static_cast<tq720&>(*handle->camera); }
  // The URI of the module the last `create` plugged.
  const std::string& last_uri() const { return uris_.back(); }
  std::shared_ptr<sim::module> module(const std::string& uri) const { return sim::rack::instance().find(uri); }

  tq::clock::scoped_scale fast_clock_{0.001};

 private:
  std::vector<std::string> uris_;
  std::vector<tq720_handle*> handles_;
  bool initialized_ = false;
};

}  // namespace tessera::testing
