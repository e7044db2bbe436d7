/*
 * Drives a tq720 object directly, without a camera fixture, through notify_disconnected(). The
 * camera is built from two paths, production data and an optional C callback with its user_data
 * pointer. The tests then check the disconnected mark and, where a callback was given, the device
 * record that it copied out.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera/tq720_camera.h"

namespace tessera {
namespace {

production_data_t production_of(std::string serial, std::uint32_t prv) {
  production_data_t production;
  production.serial_number = std::move(serial);
  production.prv_number = prv;
  return production;
}

// A null callback is a valid argument here: the notice then just sets the mark.
tq720 camera_with(tq720_device_event_callback disconnected, void* user_data) {
  return tq720("sim-module://tq720a/1", "sim-module://tq720a/1#stream", disconnected, user_data, "",
               production_of("TQ720A-0042", 0x1234), {});
}

// What the application's callback saw: the record lives only during the call.
struct notice {
  int calls = 0;
  std::uint32_t vid = 0, pid = 0, prv = 0;
  std::string serial, control_path, stream_path;
};

TEST(camera_disconnection, tells_the_application_once_with_the_module_record_and_its_user_data) {
  notice seen;
  auto camera = camera_with(
      [](const tq720_device_t* device, void* user_data) {
        // A lambda that becomes a C function pointer cannot capture, so user_data is its way to
        // the notice. seen is declared before the camera and therefore outlives it.
        auto* n = static_cast<notice*>(user_data);
        ++n->calls;
        n->vid = device->vid;
        n->pid = device->pid;
        n->prv = device->prv;
        n->serial = device->serial_number;
        n->control_path = device->control_path;
        n->stream_path = device->stream_path;
      },
      &seen);
  EXPECT_FALSE(camera.is_disconnected());
  camera.notify_disconnected();
  EXPECT_TRUE(camera.is_disconnected());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.vid, 0x7E2Bu);
  EXPECT_EQ(seen.pid, 0x0C57u);
  EXPECT_EQ(seen.prv, 0x1234u);
  EXPECT_EQ(seen.serial, "TQ720A-0042");
  EXPECT_EQ(seen.control_path, "sim-module://tq720a/1");
  EXPECT_EQ(seen.stream_path, "sim-module://tq720a/1#stream");
}

TEST(camera_disconnection, without_a_callback_only_marks_the_camera) {
  auto camera = camera_with(nullptr, nullptr);
  camera.notify_disconnected();
  EXPECT_TRUE(camera.is_disconnected());
}

}  // namespace
}  // namespace tessera
