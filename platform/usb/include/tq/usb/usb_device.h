#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "tq/clock.h"
#include "tq/usb/usb_types.h"

// The backend device interface: one USB device of a backend (a real board
// through libusb, or a simulated one), and the opened, claimed device that
// WinUSB files and the driver host's USB target transfer through.
namespace tq::usb {

// An opened device: configuration 1 selected and interface 0 claimed, both
// released when the last holder lets go. Every call may run on any thread.
// A time-out of zero means none. After unplug every call gives no_device.
class TQ_USB_API device_handle {
 public:
  virtual ~device_handle();

  // A control transfer on endpoint 0; `data` is the data stage (its size is
  // the setup packet's length or less).
  virtual transfer_result control(const setup_packet& setup, std::span<std::uint8_t> data,
                                  tq::clock::duration timeout) = 0;
  // A bulk or interrupt transfer; bit 7 of `endpoint` gives the direction.
  virtual transfer_result transfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                   tq::clock::duration timeout) = 0;
  // Clears a halt on the endpoint (and what the device buffered for it).
  virtual transfer_status reset_pipe(std::uint8_t endpoint) = 0;

  // An asynchronous read on a bulk-in endpoint without time-out. Reads of
  // one endpoint complete in the order they were submitted, each exactly
  // once, on a thread of the backend; `buffer` must stay valid until then.
  // Fails at once (and never calls `done`) when the device is gone.
  using completion = std::function<void(transfer_result)>;
  virtual transfer_status submit_read(std::uint8_t endpoint, std::span<std::uint8_t> buffer, completion done) = 0;
  // Ends every submitted read of the endpoint: those not yet done complete
  // with `cancelled`, later than this call returns.
  virtual void cancel_reads(std::uint8_t endpoint) = 0;
};

// A device present on a backend's bus.
class TQ_USB_API usb_device {
 public:
  virtual ~usb_device();

  virtual const device_descriptors& descriptors() const = 0;
  // The bus and port path ("1-4.2"), or the simulated bus's "sim-<n>".
  virtual std::string port_path() const = 0;
  // False once the device has left its bus.
  virtual bool present() const = 0;

  // The identity in paths and instance ids: the serial-number string, else
  // the port path, with unsafe characters replaced (see identity.h).
  std::string identity() const;

  // Opens the device or shares the handle already open, so that every file
  // of one device shares one handle and one claim.
  std::shared_ptr<device_handle> open(transfer_status& status);
  // The outcome of the last open that was not shared (ok before the first).
  transfer_status last_open_status() const { return last_open_status_; }

 protected:
  virtual std::shared_ptr<device_handle> open_handle(transfer_status& status) = 0;

 private:
  std::mutex open_mutex_;
  std::weak_ptr<device_handle> handle_;
  std::atomic<transfer_status> last_open_status_{transfer_status::ok};
};

}  // namespace tq::usb
