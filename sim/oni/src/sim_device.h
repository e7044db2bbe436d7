#pragma once

// An open simulated module. Every open of one URI refers to the rack's one
// module, so all handles share its state.

#include <memory>

#include "oni_driver_api.h"
#include "sim/module.h"

namespace sim::oni {

class sim_device final : public ::oni::driver::DeviceBase {
 public:
  explicit sim_device(std::shared_ptr<module> subject);

  OniStatus getSensorInfoList(OniSensorInfo** sensors, int* count) override;
  ::oni::driver::StreamBase* createStream(OniSensorType type) override;
  void destroyStream(::oni::driver::StreamBase* stream) override;

  OniStatus getProperty(int id, void* data, int* size) override;
  OniBool isPropertySupported(int id) override;
  OniStatus invoke(int command, void* data, int size) override;
  OniBool isCommandSupported(int command) override;

 private:
  OniStatus register_read(void* record);
  OniStatus register_write(const void* record);

  std::shared_ptr<module> module_;
  OniVideoMode mode_;
  OniSensorInfo sensor_info_;
};

}  // namespace sim::oni
