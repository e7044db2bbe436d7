/*
 * Gives a device its identity and shares one open handle among its users, under a mutex that keeps
 * two openers from each creating one.
 */
#include "tq/usb/usb_device.h"

#include "tq/usb/identity.h"

namespace tq::usb {

device_handle::~device_handle() = default;

usb_device::~usb_device() = default;

std::string usb_device::identity() const {
  const auto& serial = descriptors().serial;
  return safe_identity(serial.empty() ? port_path() : serial);
}

std::shared_ptr<device_handle> usb_device::open(transfer_status& status) {
  std::lock_guard lock(open_mutex_);
  if (auto shared = handle_.lock()) {
    status = transfer_status::ok;
    return shared;
  }
  if (!present()) {
    status = transfer_status::no_device;
    last_open_status_ = status;
    return nullptr;
  }
  auto handle = open_handle(status);
  last_open_status_ = status;
  // Held weakly: the handle closes with its last user, and the next open makes a new one.
  if (handle != nullptr) handle_ = handle;
  return handle;
}

}  // namespace tq::usb
