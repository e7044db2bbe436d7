/*
 * Carries the host's USB calls to one device of the USB layer, through a handle that exists from a
 * successful claim until release. Each transfer, cancel and pipe reset takes its own shared
 * reference under the mutex and then works without the lock, so a release on another thread cannot
 * destroy the handle during the call. Without a handle, transfers report no_device, while cancels
 * and resets do nothing. The pipe list comes from the device's descriptors and needs no claim.
 */
#include "backend_port.h"

#include <chrono>

namespace tq::driverhost {
namespace {

pipe_type type_of(tq::usb::transfer_type type) {
  switch (type) {
    case tq::usb::transfer_type::control:
      return pipe_type::control;
    case tq::usb::transfer_type::isochronous:
      return pipe_type::isochronous;
    case tq::usb::transfer_type::bulk:
      return pipe_type::bulk;
    case tq::usb::transfer_type::interrupt:
      return pipe_type::interrupt;
  }
  return pipe_type::bulk;
}

}  // namespace

std::vector<pipe_information> backend_port::interface_pipes() {
  std::vector<pipe_information> pipes;
  for (const auto& endpoint : device_->descriptors().endpoints) {
    pipe_information pipe;
    pipe.endpoint_address = endpoint.address;
    pipe.maximum_packet_size = endpoint.max_packet_size;
    pipe.type = type_of(endpoint.type);
    pipes.push_back(pipe);
  }
  return pipes;
}

NTSTATUS backend_port::claim() {
  // If the open fails but leaves status at ok, the switch still ends in its default, so a null
  // handle is never reported as success.
  transfer_status status = transfer_status::ok;
  auto opened = device_->open(status);
  if (!opened) {
    switch (status) {
      case transfer_status::no_device:
        return tq::win32::STATUS_NO_SUCH_DEVICE;
      case transfer_status::access_denied:
        return tq::win32::STATUS_ACCESS_DENIED;
      case transfer_status::busy:
        return tq::win32::STATUS_DEVICE_BUSY;  // another process has claimed it
      default:
        return tq::win32::STATUS_UNSUCCESSFUL;
    }
  }
  std::lock_guard lock(mutex_);
  handle_ = std::move(opened);
  return tq::win32::STATUS_SUCCESS;
}

void backend_port::release() {
  std::shared_ptr<tq::usb::device_handle> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(handle_);
  }
  // Let go outside the lock: closing waits for the handle's reads to end, and
  // a read ending asks this port for the handle (a cancel from its
  // completion).
  released.reset();
}

std::shared_ptr<tq::usb::device_handle> backend_port::handle() {
  std::lock_guard lock(mutex_);
  return handle_;
}

transfer_status backend_port::control_transfer(const setup_packet& setup, void* data, std::uint32_t timeout_ms,
                                               std::uint32_t* transferred) {
  auto opened = handle();
  if (!opened) return transfer_status::no_device;
  // The buffer size comes from the setup packet, so data must hold at least setup.length bytes. A
  // failed transfer still writes its count to transferred; a missing handle returns before that.
  const auto result = opened->control(setup, std::span(static_cast<std::uint8_t*>(data), setup.length),
                                      std::chrono::milliseconds(timeout_ms));
  *transferred = static_cast<std::uint32_t>(result.transferred);
  return result.status;
}

void backend_port::read_bulk_async(std::uint8_t endpoint, void* buffer, std::size_t length,
                                   std::function<void(transfer_status status, std::size_t transferred)> done) {
  auto opened = handle();
  // The lambda copies done instead of moving it, because the refusal path below still has to call
  // it.
  const transfer_status status =
      opened ? opened->submit_read(endpoint, std::span(static_cast<std::uint8_t*>(buffer), length),
                                   [done](tq::usb::transfer_result result) { done(result.status, result.transferred); })
             : transfer_status::no_device;
  // A read the layer refused never completes on its own.
  if (status != transfer_status::ok) done(status, 0);
}

void backend_port::cancel_bulk(std::uint8_t endpoint) {
  if (auto opened = handle()) opened->cancel_reads(endpoint);
}

void backend_port::reset_pipe(std::uint8_t endpoint) {
  if (auto opened = handle()) opened->reset_pipe(endpoint);
}

}  // namespace tq::driverhost
