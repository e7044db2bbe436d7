#include "sim_stream.h"

#include <cstring>

namespace sim::oni {

OniVideoMode native_video_mode(const family_info& family) {
  return OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, family.width, family.height, 30};
}

sim_stream::sim_stream(std::shared_ptr<module> subject) : module_(std::move(subject)) {}

OniStatus sim_stream::setProperty(int id, const void* data, int size) {
  if (id != receive_frame_mode_property) return ONI_STATUS_NOT_SUPPORTED;
  if (data == nullptr || size != sizeof(int)) return ONI_STATUS_BAD_PARAMETER;
  int mode;
  std::memcpy(&mode, data, sizeof(mode));
  if (mode < 0 || mode > 3) return ONI_STATUS_BAD_PARAMETER;
  receive_mode_ = mode;
  return ONI_STATUS_OK;
}

OniStatus sim_stream::getProperty(int id, void* data, int* size) {
  if (data == nullptr || size == nullptr) return ONI_STATUS_BAD_PARAMETER;
  if (id == receive_frame_mode_property) {
    if (*size != sizeof(int)) return ONI_STATUS_BAD_PARAMETER;
    const int mode = receive_mode_;
    std::memcpy(data, &mode, sizeof(mode));
    return ONI_STATUS_OK;
  }
  if (id == ONI_STREAM_PROPERTY_VIDEO_MODE) {
    if (*size != sizeof(OniVideoMode)) return ONI_STATUS_BAD_PARAMETER;
    const auto mode = native_video_mode(module_->family());
    std::memcpy(data, &mode, sizeof(mode));
    return ONI_STATUS_OK;
  }
  return ONI_STATUS_NOT_SUPPORTED;
}

OniBool sim_stream::isPropertySupported(int id) {
  return id == receive_frame_mode_property || id == ONI_STREAM_PROPERTY_VIDEO_MODE;
}

OniStatus sim_stream::start() {
  if (module_->unplugged()) return ONI_STATUS_ERROR;
  started_ = true;
  return ONI_STATUS_OK;
}

void sim_stream::stop() { started_ = false; }

}  // namespace sim::oni
