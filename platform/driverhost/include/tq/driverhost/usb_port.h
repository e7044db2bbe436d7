#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tq/driverhost/framework.h"

// The host's view of one USB board: what its USB target and continuous
// reader need from the USB layer. The USB layer's backend devices stand
// behind it; a unit test of the host may put a small fake there.
namespace tq::driverhost {

using tq::usb::transfer_status;

class usb_port {
 public:
  virtual ~usb_port() = default;
  // The endpoints of interface 0 in descriptor order, endpoint 0 excluded.
  virtual std::vector<pipe_information> interface_pipes() = 0;
  // Configuration and claim of interface 0.
  virtual NTSTATUS claim() = 0;
  virtual void release() = 0;
  // Synchronous, on the calling thread; 0 = no time-out.
  virtual transfer_status control_transfer(const setup_packet& setup, void* data, std::uint32_t timeout_ms,
                                           std::uint32_t* transferred) = 0;
  // Completes on one thread of the USB layer, in submission order.
  virtual void read_bulk_async(std::uint8_t endpoint, void* buffer, std::size_t length,
                               std::function<void(transfer_status status, std::size_t transferred)> done) = 0;
  virtual void cancel_bulk(std::uint8_t endpoint) = 0;
  virtual void reset_pipe(std::uint8_t endpoint) = 0;
};

}  // namespace tq::driverhost
