/*
 * Keeps the list of plugged simulated devices and presents each as a usb_device. Plugging settles
 * an identity, builds the interface path from it, gives the device a new port and announces the
 * arrival; unplugging marks the port gone first, so that waiting transfers end, and tells the
 * device last. One mutex guards the list, the identities and the counters, and is held while
 * arrivals and departures are reported. A device can also be opened off the bus, with a port and a
 * handle but no place in the list.
 */
#include "tq/usb/sim_bus.h"

#include <strings.h>
#include <map>
#include <mutex>
#include <stdexcept>

#include "device_list.h"
#include "sim_handle.h"
#include "sim_port.h"
#include "tq/usb/identity.h"
#include "tq/usb/interface_classes.h"

namespace tq::usb {
namespace {

// GUID_DEVINTERFACE_USB_DEVICE: the path of a device no interface class names.
constexpr tq::win32::GUID usb_device_guid = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

class sim_usb_device final : public usb_device {
 public:
  sim_usb_device(std::shared_ptr<sim_device> device, std::shared_ptr<sim_port> port, device_descriptors descriptors,
                 std::string port_path)
      : device_(std::move(device)),
        port_(std::move(port)),
        descriptors_(std::move(descriptors)),
        port_path_(std::move(port_path)) {}

  const device_descriptors& descriptors() const override { return descriptors_; }
  std::string port_path() const override { return port_path_; }
  // Asks the port and not the bus's list: each plug makes a new port, so an object kept from an
  // earlier plug stays absent after its device is plugged again.
  bool present() const override { return port_->present(); }

 protected:
  // Reached through usb_device::open(), which shares one handle among its callers. The request is
  // only journaled; the device's control() is not called for it.
  std::shared_ptr<device_handle> open_handle(transfer_status& status) override {
    // The claim selects configuration 1, journaled as the standard request.
    journal_entry entry;
    entry.kind = journal_kind::control;
    entry.device = port_->path;
    entry.setup = {0x00, 0x09, 1, 0, 0};
    sim_bus::instance().journal().add(std::move(entry));
    status = transfer_status::ok;
    return std::make_shared<sim_handle>(device_, port_);
  }

 private:
  std::shared_ptr<sim_device> device_;
  std::shared_ptr<sim_port> port_;
  device_descriptors descriptors_;
  std::string port_path_;
};

struct plugged_device {
  std::shared_ptr<sim_device> device;
  std::shared_ptr<sim_usb_device> usb;
  std::shared_ptr<sim_port> port;
};

// Weak, so that remembering an identity does not keep the device alive.
struct remembered_identity {
  std::weak_ptr<sim_device> device;
  std::string identity;
};

}  // namespace

// The mutex covers the list, the identities and both counters. The journal and the fault plan are
// handed out by reference without it.
struct sim_bus::state {
  std::mutex mutex;
  std::vector<plugged_device> plugged;
  std::map<const sim_device*, remembered_identity> identities;
  std::uint64_t next_serial = 1;
  std::uint64_t next_port = 1;
  usb::journal journal;
  fault_plan faults;
};

sim_bus::sim_bus() : state_(std::make_unique<state>()) {}

sim_bus::~sim_bus() = default;

sim_bus& sim_bus::instance() {
  // Never destroyed: devices of plug-in libraries and handles held by other
  // statics may outlive any order of static destruction.
  static auto* bus = new sim_bus;
  return *bus;
}

std::string sim_bus::plug(std::shared_ptr<sim_device> device, const std::string& serial) {
  if (device == nullptr) throw std::invalid_argument("sim_bus::plug: no device");
  // Asked before the bus mutex is taken, so device code does not run under it here.
  auto descriptors = device->descriptors();
  // Arrival and departure are reported under the bus's lock, so a quick
  // unplug never overtakes its plug.
  std::lock_guard lock(state_->mutex);
  // The keys are bare addresses, which a new device may reuse once an old one is freed. Dropping
  // expired entries keeps an old identity from passing to a stranger.
  std::erase_if(state_->identities, [](const auto& i) { return i.second.device.expired(); });
  for (const auto& p : state_->plugged) {
    if (p.device == device) throw std::invalid_argument("sim_bus::plug: the device is plugged already");
  }
  auto& remembered = state_->identities[device.get()];
  // A new entry holds an empty weak_ptr, whose lock() is null, so it starts with no identity; a
  // device plugged again finds its own entry and keeps what it had.
  if (remembered.device.lock() != device) remembered = {device, {}};
  // The caller's serial wins, then the descriptors' own, then the remembered one, and only then a
  // new number. Two devices without serials become SIM-1 and SIM-2, and the first is SIM-1 again
  // when it returns.
  if (!serial.empty()) {
    remembered.identity = serial;
  } else if (!descriptors.serial.empty()) {
    remembered.identity = descriptors.serial;
  } else if (remembered.identity.empty()) {
    remembered.identity = "SIM-" + std::to_string(state_->next_serial++);
  }
  descriptors.serial = remembered.identity;
  const interface_class* cls = class_of(descriptors.vendor_id, descriptors.product_id);
  const std::string path = interface_path(cls != nullptr ? cls->guid : usb_device_guid, descriptors.vendor_id,
                                          descriptors.product_id, remembered.identity);
  // Checked before the port is made, so a refused plug leaves the device's port, the list and the
  // journal as they were.
  for (const auto& p : state_->plugged) {
    if (p.port->path == path) throw std::invalid_argument("sim_bus::plug: " + path + " is plugged already");
  }
  auto port = std::make_shared<sim_port>(path);
  {
    std::lock_guard port_lock(device->port_mutex_);
    device->port_ = port;
  }
  // The counter moves on with each plug that gets here, so a returning device has a new port path,
  // say sim-2 after sim-1, under its old identity.
  auto usb = std::make_shared<sim_usb_device>(device, port, descriptors, "sim-" + std::to_string(state_->next_port++));
  state_->plugged.push_back({device, usb, port});
  journal_entry entry;
  entry.kind = journal_kind::plug;
  entry.device = path;
  state_->journal.add(std::move(entry));
  // The bus mutex is not recursive: anything run from here on this thread must not call plug(),
  // unplug() or plugged().
  device_arrived(usb);
  return path;
}

bool sim_bus::unplug(const std::string& path) {
  // Declared outside the locked block and before the call lock below, so the port, whose mutex
  // that lock holds, is released only after the lock is.
  plugged_device gone;
  {
    std::lock_guard lock(state_->mutex);
    auto found = std::find_if(state_->plugged.begin(), state_->plugged.end(), [&](const plugged_device& p) {
      // Paths match without regard to case.
      return ::strcasecmp(p.port->path.c_str(), path.c_str()) == 0;
    });
    if (found == state_->plugged.end()) return false;
    gone = std::move(*found);
    state_->plugged.erase(found);
    // Wakes the waiting transfers before the call mutex is asked for below.
    gone.port->unplug();
    journal_entry entry;
    entry.kind = journal_kind::unplug;
    entry.device = gone.port->path;
    state_->journal.add(std::move(entry));
    device_left(gone.usb);
  }
  // Waits for a call still running inside the device, so unplugged() does not overlap it. The bus
  // mutex is free by now, and the device may use the bus from unplugged().
  std::lock_guard call(gone.port->call_mutex);
  gone.device->unplugged();
  return true;
}

void sim_bus::unplug_all() {
  // Walks a copy of the paths, since unplug() takes the mutex itself and changes the list.
  for (const auto& path : plugged()) unplug(path);
}

std::vector<std::string> sim_bus::plugged() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> paths;
  for (const auto& p : state_->plugged) paths.push_back(p.port->path);
  return paths;
}

// The given path names the port in journal entries and fault lookups, but the device is neither
// listed nor announced, and unplug() will not find it.
std::shared_ptr<device_handle> sim_bus::open_off_bus(std::shared_ptr<sim_device> device, const std::string& path) {
  if (device == nullptr) throw std::invalid_argument("sim_bus::open_off_bus: no device");
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& p : state_->plugged) {
      if (p.device == device) throw std::invalid_argument("sim_bus::open_off_bus: the device is plugged already");
    }
  }
  auto port = std::make_shared<sim_port>(path);
  {
    std::lock_guard port_lock(device->port_mutex_);
    device->port_ = port;
  }
  return std::make_shared<sim_handle>(std::move(device), std::move(port));
}

// Takes the same order as unplug(): port first, then the device under its call mutex. A second
// call finds the port gone and does nothing.
void sim_bus::end_off_bus(const std::shared_ptr<sim_device>& device) {
  const auto port = device->port();
  if (port == nullptr || !port->present()) return;
  port->unplug();
  std::lock_guard call(port->call_mutex);
  device->unplugged();
}

journal& sim_bus::journal() { return state_->journal; }

fault_plan& sim_bus::faults() { return state_->faults; }

}  // namespace tq::usb
