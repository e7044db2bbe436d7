#pragma once

#include <memory>
#include <mutex>

#include "tq/driverhost/usb_port.h"
#include "tq/usb/usb_device.h"

namespace tq::driverhost {

// A board of the USB layer (libusb or the simulated bus) as the host's USB
// target sees it: claimed while the device is prepared, released when it
// leaves its working state.
class backend_port final : public usb_port {
 public:
  explicit backend_port(std::shared_ptr<tq::usb::usb_device> device) : device_(std::move(device)) {}

  std::vector<pipe_information> interface_pipes() override;
  NTSTATUS claim() override;
  void release() override;
  transfer_status control_transfer(const setup_packet& setup, void* data, std::uint32_t timeout_ms,
                                   std::uint32_t* transferred) override;
  void read_bulk_async(std::uint8_t endpoint, void* buffer, std::size_t length,
                       std::function<void(transfer_status status, std::size_t transferred)> done) override;
  void cancel_bulk(std::uint8_t endpoint) override;
  void reset_pipe(std::uint8_t endpoint) override;

  const std::shared_ptr<tq::usb::usb_device>& usb_device() const { return device_; }

 private:
  std::shared_ptr<tq::usb::device_handle> handle();

  std::shared_ptr<tq::usb::usb_device> device_;
  std::mutex mutex_;
  std::shared_ptr<tq::usb::device_handle> handle_;
};

}  // namespace tq::driverhost
