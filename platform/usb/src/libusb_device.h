#pragma once

#include <libusb.h>

#include <atomic>
#include <memory>
#include <vector>

#include "tq/usb/usb_device.h"

// A real board through libusb-1.0.
namespace tq::usb {

class libusb_usb_device final : public usb_device {
 public:
  // Reads the descriptors (and the serial string, when the device can be
  // opened); takes its own reference on `device`.
  explicit libusb_usb_device(libusb_device* device);
  ~libusb_usb_device() override;

  const device_descriptors& descriptors() const override { return descriptors_; }
  std::string port_path() const override { return port_path_; }
  bool present() const override { return present_; }

  void mark_gone() { present_ = false; }

 protected:
  std::shared_ptr<device_handle> open_handle(transfer_status& status) override;

 private:
  libusb_device* device_;
  device_descriptors descriptors_;
  std::string port_path_;
  std::atomic<bool> present_{true};
};

// The bus number, then the port numbers from the root.
std::vector<int> bus_and_ports(libusb_device* device);
// Their text form, "1-4.2".
std::string port_path_of(libusb_device* device);

}  // namespace tq::usb
