/*
 * Holds what a driver hands over while it registers itself and adds a device. The driver's
 * configuration is kept by value for later use, and the init object gathers callbacks until
 * create_device passes them to a new host_device. Callbacks must be set before that call, since
 * later ones change only the init object.
 */
#pragma once

#include <memory>

#include "host_device.h"
#include "tq/driverhost/framework.h"

namespace tq::driverhost {

class host_driver final : public driver {
 public:
  NTSTATUS create(const driver_config& config) override {
    // A second create is refused and leaves the first configuration in place.
    if (created_ || config.device_add == nullptr) return tq::win32::STATUS_INVALID_DEVICE_STATE;
    config_ = config;
    created_ = true;
    return tq::win32::STATUS_SUCCESS;
  }
  bool created() const { return created_; }
  const driver_config& config() const { return config_; }

 private:
  driver_config config_{};
  bool created_ = false;
};

// What device add fills before it creates the device of one board.
class host_device_init final : public device_init {
 public:
  explicit host_device_init(std::shared_ptr<usb_port> port) : port_(std::move(port)) {}

  void set_file_callbacks(const file_callbacks& callbacks) override { files_ = callbacks; }
  void set_pnp_power_callbacks(const pnp_power_callbacks& callbacks) override { pnp_ = callbacks; }
  // The pointer handed out is borrowed: device_ owns the object, so whoever needs it beyond this
  // init object must copy created_device().
  NTSTATUS create_device(device** created) override {
    if (device_) return tq::win32::STATUS_INVALID_DEVICE_STATE;
    device_ = std::make_shared<host_device>(port_);
    device_->set_callbacks(files_, pnp_);
    *created = device_.get();
    return tq::win32::STATUS_SUCCESS;
  }
  const std::shared_ptr<host_device>& created_device() const { return device_; }

 private:
  std::shared_ptr<usb_port> port_;
  file_callbacks files_{};
  pnp_power_callbacks pnp_{};
  std::shared_ptr<host_device> device_;
};

}  // namespace tq::driverhost
