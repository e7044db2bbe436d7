#include "sim_device.h"

#include <cstring>
#include <span>
#include <vector>

#include "register_commands.h"
#include "sim_stream.h"

namespace sim::oni {

sim_device::sim_device(std::shared_ptr<module> subject)
    : module_(std::move(subject)),
      mode_(native_video_mode(module_->family())),
      sensor_info_{ONI_SENSOR_COLOR, 1, &mode_} {
  module_->note_driver_device_opened();
}

sim_device::~sim_device() {
  {
    std::lock_guard lock(streams_mutex_);
    for (auto* stream : streams_) stream->stop();
  }
  module_->note_driver_device_closed();
}

OniStatus sim_device::getSensorInfoList(OniSensorInfo** sensors, int* count) {
  *sensors = &sensor_info_;
  *count = 1;
  return ONI_STATUS_OK;
}

::oni::driver::StreamBase* sim_device::createStream(OniSensorType type) {
  if (type != ONI_SENSOR_COLOR || module_->stream_faults().refuse_create) return nullptr;
  auto* stream = new (std::nothrow) sim_stream(module_);
  if (stream == nullptr) return nullptr;
  std::lock_guard lock(streams_mutex_);
  streams_.push_back(stream);
  return stream;
}

void sim_device::destroyStream(::oni::driver::StreamBase* stream) {
  {
    std::lock_guard lock(streams_mutex_);
    std::erase(streams_, stream);
  }
  delete stream;
}

OniStatus sim_device::getProperty(int id, void* data, int* size) {
  if (id != ONI_DEVICE_PROPERTY_DRIVER_VERSION) return ONI_STATUS_NOT_SUPPORTED;
  if (data == nullptr || size == nullptr || *size != sizeof(OniVersion)) return ONI_STATUS_BAD_PARAMETER;
  const auto v = module_->version();
  const OniVersion version{v.major, v.minor, v.maintenance, v.build};
  std::memcpy(data, &version, sizeof(version));
  return ONI_STATUS_OK;
}

OniBool sim_device::isPropertySupported(int id) { return id == ONI_DEVICE_PROPERTY_DRIVER_VERSION; }

OniBool sim_device::isCommandSupported(int command) {
  return command == register_read_command || command == register_write_command;
}

OniStatus sim_device::invoke(int command, void* data, int size) {
  if (command == register_read_command) {
    if (data == nullptr || size != register_read_size) return ONI_STATUS_BAD_PARAMETER;
    return register_read(data);
  }
  if (command == register_write_command) {
    if (data == nullptr || size != register_write_size) return ONI_STATUS_BAD_PARAMETER;
    return register_write(data);
  }
  return ONI_STATUS_NOT_SUPPORTED;
}

OniStatus sim_device::register_read(void* record) {
  const auto num = field_at<std::uint32_t>(record, read_offsets::num);
  if (num == 0 || num > read_offsets::data_capacity) return ONI_STATUS_BAD_PARAMETER;
  const std::span<std::uint8_t> out(static_cast<std::uint8_t*>(record) + read_offsets::data, num);
  return static_cast<OniStatus>(module_->read(field_at<std::uint32_t>(record, read_offsets::slave_address),
                                              field_at<std::uint32_t>(record, read_offsets::apb_address),
                                              field_at<std::uint32_t>(record, read_offsets::channel), out));
}

// The bytes live behind the record's pointer; like a read, a write carries at
// most one data area, so nothing beyond 256 bytes is ever read from it.
OniStatus sim_device::register_write(const void* record) {
  const auto* bytes = field_at<const std::uint8_t*>(record, write_offsets::data_pointer);
  const auto num = field_at<std::uint32_t>(record, write_offsets::num);
  if (bytes == nullptr || num == 0 || num > read_offsets::data_capacity) return ONI_STATUS_BAD_PARAMETER;
  return static_cast<OniStatus>(module_->write(field_at<std::uint32_t>(record, write_offsets::slave_address),
                                               field_at<std::uint32_t>(record, write_offsets::apb_address),
                                               field_at<std::uint32_t>(record, write_offsets::channel),
                                               std::span<const std::uint8_t>(bytes, num)));
}

}  // namespace sim::oni
