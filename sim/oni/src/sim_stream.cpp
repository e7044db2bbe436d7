/*
 * Turns the parts a module delivers into OpenNI2 frames. While started, the stream has one
 * listener registered with the module, and each delivery runs raise_part, which copies the part
 * into a frame buffer obtained from OpenNI2 and raises it. The buffer size is fixed at
 * construction from the family's mode table. The control lock covers start and stop but not
 * raise_part, so a stop can wait for a delivery without blocking it.
 */
#include "sim_stream.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

#include "sim/mode_table.h"

namespace sim::oni {
namespace {

constexpr int bytes_per_gray16_pixel = 2;

// Gives 0 both when the lookup throws and when the size does not fit an int; start then refuses to
// run the stream.
int largest_part_size(const family_info& family) noexcept {
  try {
    const auto bytes = largest_part_bytes(family.name);
    return bytes <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(bytes) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

OniVideoMode native_video_mode(const family_info& family) {
  return OniVideoMode{ONI_PIXEL_FORMAT_GRAY16, family.width, family.height, 30};
}

sim_stream::sim_stream(std::shared_ptr<module> subject)
    : module_(std::move(subject)),
      mode_(native_video_mode(module_->family())),
      required_frame_size_(largest_part_size(module_->family())) {}

// The listener captured this, so it has to be gone before the members are destroyed.
sim_stream::~sim_stream() { stop(); }

OniStatus sim_stream::setProperty(int id, const void* data, int size) {
  if (id != receive_frame_mode_property) return ONI_STATUS_NOT_SUPPORTED;
  // An injected status answers before the arguments are looked at and leaves the stored mode as it
  // was.
  if (const auto injected = module_->stream_faults().receive_mode_status) return static_cast<OniStatus>(*injected);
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
    // An injected read-back hides the stored mode without changing it.
    const int mode = module_->stream_faults().receive_mode_read_back.value_or(receive_mode_);
    std::memcpy(data, &mode, sizeof(mode));
    return ONI_STATUS_OK;
  }
  if (id == ONI_STREAM_PROPERTY_VIDEO_MODE) {
    if (*size != sizeof(OniVideoMode)) return ONI_STATUS_BAD_PARAMETER;
    std::memcpy(data, &mode_, sizeof(mode_));
    return ONI_STATUS_OK;
  }
  return ONI_STATUS_NOT_SUPPORTED;
}

OniBool sim_stream::isPropertySupported(int id) {
  return id == receive_frame_mode_property || id == ONI_STREAM_PROPERTY_VIDEO_MODE;
}

int sim_stream::getRequiredFrameSize() { return required_frame_size_; }

OniStatus sim_stream::start() {
  std::lock_guard lock(control_mutex_);
  if (module_->unplugged() || required_frame_size_ == 0) return ONI_STATUS_ERROR;
  if (const auto refusal = module_->take_start_refusal()) return static_cast<OniStatus>(*refusal);
  // Starting a started stream keeps its listener; a second one would raise each part twice.
  if (listener_ == 0) listener_ = module_->add_frame_listener([this](const frame_part& part) { raise_part(part); });
  return ONI_STATUS_OK;
}

void sim_stream::stop() {
  std::lock_guard lock(control_mutex_);
  // Makes a repeated stop harmless: the device, OpenNI2 and the destructor may each stop the same
  // stream.
  if (listener_ == 0) return;
  module_->remove_frame_listener(listener_);
  listener_ = 0;
}

// OpenNI2 hands out each frame with its buffer's size (the required size);
// a part that would not fit is dropped rather than cut, and said once.
void sim_stream::raise_part(const frame_part& part) {
  if (!part.bytes) return;
  OniFrame* frame = getServices().acquireFrame();
  if (frame == nullptr) return;
  const auto size = part.bytes.size();
  if (frame->data == nullptr || size > static_cast<std::size_t>(frame->dataSize)) {
    if (!oversized_reported_ && frame->data != nullptr) {
      std::fprintf(stderr, "sim: %zu-byte parts of mode 0x%04X exceed the %d-byte frames of %s; dropped\n", size,
                   part.uid, frame->dataSize, module_->uri().c_str());
      oversized_reported_ = true;
    }
  } else {
    std::memcpy(frame->data, part.bytes.data(), size);
    // Until now dataSize held the buffer's capacity, which the check above relies on; from here it
    // is the part's length.
    frame->dataSize = static_cast<int>(size);
    frame->sensorType = ONI_SENSOR_COLOR;
    frame->timestamp = part.timestamp_us;
    // The mask keeps the index non-negative: after 0x7FFFFFFF the counter reaches 0x80000000,
    // which gives 0. Dropped parts use up no index, and start does not reset the counter.
    frame->frameIndex = static_cast<int>(next_frame_index_++ & INT_MAX);
    frame->videoMode = mode_;
    // The geometry is the native one even for a smaller part, so only dataSize tells how many
    // bytes are valid. A width of 640 gives a stride of 1280.
    frame->width = mode_.resolutionX;
    frame->height = mode_.resolutionY;
    frame->stride = mode_.resolutionX * bytes_per_gray16_pixel;
    frame->croppingEnabled = FALSE;
    frame->cropOriginX = 0;
    frame->cropOriginY = 0;
    raiseNewFrame(frame);
  }
  // OpenNI2 took its own reference in raiseNewFrame.
  getServices().releaseFrame(frame);
}

}  // namespace sim::oni
