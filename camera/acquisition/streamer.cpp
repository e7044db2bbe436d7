#include "acquisition/streamer.h"

#include <cstdint>

#include "config/records/error_record.h"
#include "device/device_open_lock.h"

namespace tessera {
namespace {

// The stream's frame reception: 3 hands every frame over whole.
constexpr int receive_frame_mode_property = 0x20004F02;
constexpr std::int32_t whole_frames = 3;

}  // namespace

void set_stream_error(tq720_error_details_t* error, OniStatus status, const char* text) noexcept {
  set_error(error, status == ONI_STATUS_TIME_OUT ? -4 : -1, text);
}

std::unique_ptr<streamer> streamer::create(const std::string& stream_path, tq720_error_details_t* error) {
  std::unique_ptr<streamer> made(new streamer);
  const std::lock_guard lock(device_open_lock());
  // OpenNI2 may leave a handle it already freed behind a failed call.
  OniStatus status = oniDeviceOpen(stream_path.c_str(), &made->device_);
  if (status == ONI_STATUS_OK) {
    status = oniDeviceCreateStream(made->device_, ONI_SENSOR_COLOR, &made->stream_);
    if (status != ONI_STATUS_OK) made->stream_ = nullptr;
  } else {
    made->device_ = nullptr;
  }
  if (status != ONI_STATUS_OK) {
    set_stream_error(error, status, "Failed to create");
    return nullptr;
  }
  if (made->stream_ == nullptr) {
    set_error(error, -1, "Video stream is invalid");
    return nullptr;
  }
  if (oniStreamIsPropertySupported(made->stream_, receive_frame_mode_property) == TRUE) {
    status = oniStreamSetProperty(made->stream_, receive_frame_mode_property, &whole_frames, sizeof(whole_frames));
    if (status != ONI_STATUS_OK) {
      set_stream_error(error, status, "Failed to setProperty");
      return nullptr;
    }
  }
  set_error(error, 0, "success");
  return made;
}

streamer::~streamer() {
  const std::lock_guard lock(device_open_lock());
  if (stream_ != nullptr) oniStreamDestroy(stream_);
  if (device_ != nullptr) oniDeviceClose(device_);
}

}  // namespace tessera
