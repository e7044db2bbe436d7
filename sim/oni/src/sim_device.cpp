/*
 * Presents one simulated module to OpenNI2 as a device with a single colour sensor. Streams and
 * register commands work on the shared module; the device itself keeps the sensor description and
 * a list of the streams it handed out. createStream adds to that list and destroyStream takes from
 * it, so the destructor can stop whatever is left. A register command passes the code and size
 * check in invoke, then the record check, before it reaches the module.
 */
#include "sim_device.h"

#include <cstring>
#include <span>
#include <vector>

#include "sim_stream.h"
#include "vocabulary/capture_vocabulary.h"

namespace sim::oni {

// The members are initialised in the header's order: module_ first, because subject is empty once
// moved from, and mode_ before sensor_info_, which points at it.
sim_device::sim_device(std::shared_ptr<module> subject)
    : module_(std::move(subject)),
      mode_(native_video_mode(module_->family())),
      sensor_info_{ONI_SENSOR_COLOR, 1, &mode_} {
  module_->note_driver_device_opened();
}

sim_device::~sim_device() {
  {
    // Held across the stops, so destroyStream cannot delete a stream while this loop still uses
    // it.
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
    // Unlisted before it is deleted, so the device's destructor cannot meet a dangling pointer.
    // The delete runs outside the lock because the stream's destructor stops it, which may wait
    // for a part being raised.
    std::erase(streams_, stream);
  }
  delete stream;
}

OniStatus sim_device::getProperty(int id, void* data, int* size) {
  if (id != ONI_DEVICE_PROPERTY_DRIVER_VERSION) return ONI_STATUS_NOT_SUPPORTED;
  if (data == nullptr || size == nullptr || *size != sizeof(OniVersion)) return ONI_STATUS_BAD_PARAMETER;
  if (module_->version_failure()) return ONI_STATUS_ERROR;
  const auto v = module_->version();
  const OniVersion version{v.major, v.minor, v.maintenance, v.build};
  std::memcpy(data, &version, sizeof(version));
  return ONI_STATUS_OK;
}

OniBool sim_device::isPropertySupported(int id) { return id == ONI_DEVICE_PROPERTY_DRIVER_VERSION; }

OniBool sim_device::isCommandSupported(int command) { return command == REGISTER_READ || command == REGISTER_WRITE; }

OniStatus sim_device::invoke(int command, void* data, int size) {
  if (command != REGISTER_READ && command != REGISTER_WRITE) return ONI_STATUS_NOT_SUPPORTED;
  // The size must match exactly, as the register functions copy a whole record from data without
  // looking at size again.
  if (data == nullptr || size != VkrCommandSize(command).bytes) return ONI_STATUS_BAD_PARAMETER;
  return command == REGISTER_READ ? register_read(data) : register_write(data);
}

// The caller's bytes are copied into the record rather than read in place:
// OpenNI2 hands over a byte buffer of the right size, not an aligned record.
OniStatus sim_device::register_read(void* record) {
  RegisterReadParam param;
  std::memcpy(&param, record, sizeof(param));
  if (const OniStatus refused = CheckRegisterRecord(param); refused != ONI_STATUS_OK) return refused;
  const auto status = static_cast<OniStatus>(
      module_->read(param.slaveAddr, param.apbAddr, param.channel, std::span<std::uint8_t>(param.data, param.num)));
  // Only the first num data bytes go back, whatever the status; with num = 4 the other data bytes
  // keep the caller's values.
  std::memcpy(static_cast<std::uint8_t*>(record) + offsetof(RegisterReadParam, data), param.data, param.num);
  return status;
}

// The bytes live behind the record's pointer; the record check bounds them
// to one data area, so nothing beyond 256 bytes is ever read from it.
OniStatus sim_device::register_write(const void* record) {
  RegisterWriteParam param;
  std::memcpy(&param, record, sizeof(param));
  if (const OniStatus refused = CheckRegisterRecord(param); refused != ONI_STATUS_OK) return refused;
  return static_cast<OniStatus>(module_->write(param.slaveAddr, param.apbAddr, param.channel,
                                               std::span<const std::uint8_t>(param.data, param.num)));
}

}  // namespace sim::oni
