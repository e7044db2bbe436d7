#pragma once

// An open simulated module. Every open of one URI refers to the rack's one
// module, so all handles share its state.

#include <memory>
#include <mutex>
#include <vector>

#include "oni_driver_api.h"
#include "sim/module.h"

namespace sim::oni {

class sim_stream;

class sim_device final : public ::oni::driver::DeviceBase {
 public:
  explicit sim_device(std::shared_ptr<module> subject);
  // Stops the streams OpenNI2 has not destroyed; they stay allocated, as
  // OpenNI2 still holds them and stops them again at shutdown. (OpenNI2
  // closes a device whose streams were never destroyed without stopping them
  // first and after dropping its own side of them, so a part raised in
  // between reaches freed memory: callers destroy their streams first.)
  ~sim_device() override;
  sim_device(const sim_device&) = delete;
  sim_device& operator=(const sim_device&) = delete;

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
  std::mutex streams_mutex_;
  std::vector<sim_stream*> streams_;
};

}  // namespace sim::oni
