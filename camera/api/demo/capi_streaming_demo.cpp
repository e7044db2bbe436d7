// Streams two cameras through the C interface: frames of a tq720a module
// with exposure and frame-rate changes, a change to a smaller mode, ten raw
// parts recorded and played back, then a tq280 module moved to a sibling
// mode and unplugged while it streams. Only the unplug reaches past
// tq720.h, into the simulated rack. Run with TQ_SIM=tq720a,tq280; it works
// in a temporary working directory of its own, where recordings go.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/rack.h"
#include "tq720.h"

namespace {

namespace fs = std::filesystem;

// Generous beside a 30 fps period: a loaded machine (or a sanitizer build)
// can take seconds to deliver the first frame after a start or a move.
constexpr int frame_wait_ms = 10000;

bool check(bool ok, const char* step, const tq720_error_details_t& error) {
  if (!ok) std::fprintf(stderr, "%s failed: %d %s\n", step, error.code, error.message ? error.message : "");
  return ok;
}

// The listed module whose serial starts with `family_prefix`, or an empty path.
std::string control_path_of(const char* family_prefix) {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  std::string path;
  if (!tq720_get_device_list(&list, &count, nullptr)) return path;
  for (size_t i = 0; i < count; ++i) {
    if (path.empty() && std::strncmp(list[i]->serial_number, family_prefix, std::strlen(family_prefix)) == 0) {
      path = list[i]->control_path;
    }
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  return path;
}

tq720_handle* create_camera(const std::string& control_path, tq720_error_details_t& error) {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  tq720_handle* camera = nullptr;
  if (!tq720_get_device_list(&list, &count, &error)) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (camera == nullptr && control_path == list[i]->control_path) {
      check(tq720_create(&camera, list[i], nullptr, nullptr, &error), "tq720_create", error);
    }
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  // Raw frames until the depth processors exist.
  if (camera != nullptr) tq720_set_property(camera, TQ720_PROPERTY_DEPTH_PROCESSING, 0, nullptr);
  return camera;
}

// Reads `count` frames, printing every tenth.
bool read_frames(tq720_handle* camera, int count, tq720_error_details_t& error) {
  for (int n = 0; n < count; ++n) {
    const tq720_frame_t* frame = nullptr;
    if (!check(tq720_get_last_frame(camera, &frame, frame_wait_ms, &error), "tq720_get_last_frame", error)) return false;
    if (n % 10 == 0) {
      std::printf("frame %u uid 0x%04X at %llu us exposure %d laser %.1f C sensor %.1f C raw %llu bytes\n",
                  frame->frame_id, frame->configuration->uid, static_cast<unsigned long long>(frame->timestamp),
                  frame->exposure, frame->laser_temperature, frame->sensor_temperature,
                  static_cast<unsigned long long>(frame->raw_size));
    }
  }
  return true;
}

bool stream_tq720a(tq720_handle* camera, tq720_error_details_t& error) {
  if (!check(tq720_set_configuration_uid(camera, 0x0F01, &error), "tq720_set_configuration_uid", error) ||
      !check(tq720_start(camera, &error), "tq720_start", error) || !read_frames(camera, 20, error)) {
    return false;
  }
  std::printf("exposure 500 us, 15 fps\n");
  if (!check(tq720_set_exposure_time(camera, 500, &error), "tq720_set_exposure_time", error) ||
      !check(tq720_set_frame_rate(camera, 15.0f, &error), "tq720_set_frame_rate", error) ||
      !read_frames(camera, 20, error)) {
    return false;
  }
  std::printf("change to 0x0F02, recording ten parts\n");
  if (!check(tq720_set_configuration_uid(camera, 0x0F02, &error), "tq720_set_configuration_uid", error) ||
      !check(tq720_set_property(camera, TQ720_PROPERTY_RAW_DATA_WRITING, 1, &error), "tq720_set_property", error) ||
      !read_frames(camera, 10, error) ||
      !check(tq720_set_property(camera, TQ720_PROPERTY_RAW_DATA_WRITING, 0, &error), "tq720_set_property", error) ||
      !check(tq720_stop(camera, &error), "tq720_stop", error)) {
    return false;
  }
  // Playback lists ./testdata when streaming starts.
  fs::create_directory("testdata");
  int recorded = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().extension() == ".bin") {
      fs::copy_file(entry.path(), fs::path("testdata") / entry.path().filename());
      ++recorded;
    }
  }
  std::printf("%d parts recorded; playing them back\n", recorded);
  return check(tq720_set_property(camera, TQ720_PROPERTY_TEST_DATA_PLAYBACK, 1, &error), "tq720_set_property",
               error) &&
         check(tq720_start(camera, &error), "tq720_start", error) && read_frames(camera, 10, error) &&
         check(tq720_stop(camera, &error), "tq720_stop", error);
}

bool stream_tq280(tq720_handle* camera, const std::string& control_path, tq720_error_details_t& error) {
  if (!check(tq720_set_configuration_uid(camera, 0xEE01, &error), "tq720_set_configuration_uid", error) ||
      !check(tq720_start(camera, &error), "tq720_start", error) || !read_frames(camera, 10, error)) {
    return false;
  }
  std::printf("move to 0xEE04\n");
  if (!check(tq720_move_configuration_uid(camera, 0xEE04, &error), "tq720_move_configuration_uid", error) ||
      !read_frames(camera, 10, error)) {
    return false;
  }
  std::printf("unplugging %s\n", control_path.c_str());
  sim::rack::instance().unplug(control_path);
  const tq720_frame_t* frame = nullptr;
  while (tq720_get_last_frame(camera, &frame, frame_wait_ms, &error)) {
  }
  std::printf("after the unplug: %d %s\n", error.code, error.message ? error.message : "");
  return error.code == -1 && std::strcmp(error.message, "device is disconnected") == 0;
}

}  // namespace

int main() {
  // Line by line, so that in a log of both streams a failure follows the lines before it.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  char folder_template[] = "/tmp/tq720_streaming_demo_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr || chdir(folder) != 0) {
    std::perror("temporary working directory");
    return 1;
  }
  tq720_error_details_t error{0, nullptr};
  bool ok = check(tq720_initialize(nullptr, nullptr, nullptr, nullptr, &error), "tq720_initialize", error);
  const std::string tq720a_path = control_path_of("TQ720A");
  const std::string tq280_path = control_path_of("TQ280");
  tq720_handle* tq720a = ok ? create_camera(tq720a_path, error) : nullptr;
  tq720_handle* tq280 = ok ? create_camera(tq280_path, error) : nullptr;
  ok = ok && tq720a != nullptr && tq280 != nullptr && stream_tq720a(tq720a, error) &&
       stream_tq280(tq280, tq280_path, error);
  for (tq720_handle* camera : {tq720a, tq280}) {
    if (camera != nullptr) ok = check(tq720_destroy(camera, &error), "tq720_destroy", error) && ok;
  }
  ok = check(tq720_shutdown(&error), "tq720_shutdown", error) && ok;
  std::error_code ignored;
  fs::current_path("/", ignored);
  fs::remove_all(folder, ignored);
  std::printf("%s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}
