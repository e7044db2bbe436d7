#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tq/usb/faults.h"
#include "tq/usb/journal.h"
#include "tq/usb/sim_device.h"
#include "tq/usb/usb_device.h"

// The simulated bus (process-wide): the bus test API. Plugging a device makes
// it a USB device of the layer (device events, registry entries, WinUSB or
// driver-host binding) as a real arrival would; unplugging works at any
// moment, also mid-transfer.
namespace tq::usb {

class TQ_USB_API sim_bus {
 public:
  static sim_bus& instance();

  // Plugs the device and returns the path of its interface. The identity is
  // `serial` when given, else the device's serial string, else "SIM-<n>" in
  // plug order; plugging the same device object again gives it its identity
  // back, so a replug brings the same path. Throws std::invalid_argument for
  // a null device, a device plugged already, or a path another device has.
  std::string plug(std::shared_ptr<sim_device> device, const std::string& serial = {});
  // Unplugs by interface path (any case); false when no such device is
  // plugged. Transfers in flight end with no_device.
  bool unplug(const std::string& path);
  void unplug_all();

  // Paths of the plugged devices in plug order.
  std::vector<std::string> plugged() const;

  // Opens a device that stays off the bus: no registry entry, no device
  // event, yet its transfers wait, meet faults and are journaled under
  // `path` as a plugged device's would. For a harness that serves the
  // device to another backend (an emulated USB device under umockdev).
  // Throws std::invalid_argument for a null device or one plugged already.
  std::shared_ptr<device_handle> open_off_bus(std::shared_ptr<sim_device> device, const std::string& path);
  // The device opened off the bus leaves: its transfers end with no_device
  // and it is told it was unplugged.
  void end_off_bus(const std::shared_ptr<sim_device>& device);

  usb::journal& journal();
  fault_plan& faults();

  sim_bus(const sim_bus&) = delete;
  sim_bus& operator=(const sim_bus&) = delete;

 private:
  sim_bus();
  ~sim_bus();
  struct state;
  std::unique_ptr<state> state_;
};

// The libtqsim_boards.so entry the layer calls once, when TQ_SIM is not
// empty, after loading it from beside libtq_usb.so:
// `extern "C" void tqsim_boards_plug(const char* tq_sim)`.
inline constexpr const char* sim_boards_library = "libtqsim_boards.so";
inline constexpr const char* sim_boards_entry = "tqsim_boards_plug";

}  // namespace tq::usb
