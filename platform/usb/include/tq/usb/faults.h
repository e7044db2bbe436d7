#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tq/clock.h"
#include "tq/usb/usb_types.h"

// Fault injection on the simulated bus, by device, transfer kind, endpoint,
// request or position, and on the Windows calls that open a device.
namespace tq::usb {

enum class transfer_kind : std::uint8_t { any, control, bulk_in, bulk_out };

enum class fault_action : std::uint8_t {
  fail,            // the transfer fails with an I/O error
  stall,           // the endpoint stalls
  short_transfer,  // only `short_length` bytes move
  timeout,         // nothing moves until the transfer's own time-out (at once when it has none)
  nak,             // the device NAKs for `duration`; a time-out when that outlasts the transfer's own
  latency,         // the transfer completes `duration` later than it would
  unplug,          // the device is unplugged as the transfer starts
};

// Calls of the Windows layer that open a device; a fault naming one makes
// that call fail with the fault's `error` instead of touching the bus.
enum class platform_call : std::uint8_t {
  get_class_devs,
  get_interface_detail,
  create_file,
  winusb_initialize,
  query_interface_settings,
  set_power_policy,
};

struct fault_match {
  std::string device;  // path; empty: any device
  transfer_kind kind = transfer_kind::any;
  std::optional<std::uint8_t> endpoint{};  // bulk and interrupt transfers
  std::optional<std::uint8_t> request{};   // control transfers: bRequest
  // 0: from the next matching transfer on; k: the k-th matching transfer
  // from now (1 is the next one) and those after it.
  std::uint64_t position = 0;
  // Set: the fault hits only this call (never a transfer); unset: only transfers.
  std::optional<platform_call> call{};
};

struct fault {
  fault_match match{};
  fault_action action = fault_action::fail;
  std::uint64_t times = 1;  // how many matching transfers it hits; 0: every one
  std::size_t short_length = 0;
  tq::clock::duration duration{};
  std::uint32_t error = tq::win32::ERROR_GEN_FAILURE;  // what a failed platform call reports
};

// What a fault does to one transfer, as the bus applies it.
struct fault_hit {
  fault_action action;
  std::size_t short_length;
  tq::clock::duration duration;
};

class TQ_USB_API fault_plan {
 public:
  // Returns an id for remove().
  std::uint64_t add(fault f);
  void remove(std::uint64_t id);
  void clear();
  // Matching transfers the fault has still to hit (0 when spent or removed;
  // faults with times 0 report 1 while installed).
  std::uint64_t remaining(std::uint64_t id) const;

  // Used by the bus at the start of every transfer: the faults this transfer
  // meets, in the order they were added.
  std::vector<fault_hit> take(const std::string& device, transfer_kind kind, std::uint8_t endpoint,
                              std::uint8_t request);
  // Used by the Windows layer at the start of an open call: the Win32 error
  // it fails with, when a fault hits it. `device` is empty for calls made
  // before a device is known.
  std::optional<std::uint32_t> take_call(const std::string& device, platform_call call);

 private:
  // The faults that `matches` accepts hit, counted and spent.
  template <typename Matches>
  std::vector<const fault*> hit(Matches matches);
  void drop_spent();

  struct installed {
    std::uint64_t id;
    fault f;
    bool every;
    std::uint64_t left;  // hits still to come unless `every`
    std::uint64_t seen = 0;
  };
  mutable std::mutex mutex_;
  std::vector<installed> faults_;
  // faults_.size(), readable without the lock: a transfer with no fault
  // installed passes without taking it.
  std::atomic<std::size_t> installed_count_{0};
  std::uint64_t next_id_ = 1;
};

}  // namespace tq::usb
