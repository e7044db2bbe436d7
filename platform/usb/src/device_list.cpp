#include "device_list.h"

#include <algorithm>
#include <mutex>

#include "event_thread.h"
#include "registry_internal.h"
#include "tq/usb/backends.h"
#include "tq/usb/events.h"
#include "tq/usb/interface_classes.h"
#include "winusb_file.h"

namespace tq::usb {
namespace {

struct device_list {
  std::mutex mutex;
  std::vector<std::shared_ptr<usb_device>> devices;
};

device_list& list() {
  static auto* instance = new device_list;  // boards may come and go while statics are destroyed at exit
  return *instance;
}

}  // namespace

void device_arrived(std::shared_ptr<usb_device> device) {
  {
    auto& l = list();
    std::lock_guard lock(l.mutex);
    l.devices.push_back(device);
    event_thread::instance().post(device_event{event_kind::arrived, device});
  }
  // A WinUSB interface enters when its board arrives; a driver-host one when
  // the host has started the board.
  const auto& ids = device->descriptors();
  const interface_class* cls = class_of(ids.vendor_id, ids.product_id);
  if (cls != nullptr && cls->function == class_function::winusb) {
    auto entry = make_interface_entry(cls->guid, device);
    entry.opener = winusb_opener();
    add_interface(std::move(entry));
  }
}

void device_left(const std::shared_ptr<usb_device>& device) {
  remove_interfaces_of(device);
  auto& l = list();
  std::lock_guard lock(l.mutex);
  const auto found = std::find(l.devices.begin(), l.devices.end(), device);
  if (found == l.devices.end()) return;
  l.devices.erase(found);
  event_thread::instance().post(device_event{event_kind::left, device});
}

std::vector<std::shared_ptr<usb_device>> present_devices() {
  start_layer();
  auto& l = list();
  std::lock_guard lock(l.mutex);
  return l.devices;
}

std::unique_ptr<subscription> subscribe_devices(std::function<void(const device_event&)> callback,
                                                std::vector<std::shared_ptr<usb_device>>* present) {
  start_layer();
  auto& l = list();
  // Under the list's lock no device event can be posted between the
  // snapshot and the subscription's first event.
  std::lock_guard lock(l.mutex);
  if (present != nullptr) *present = l.devices;
  auto& events = event_thread::instance();
  return std::make_unique<subscription>(events.add(std::move(callback), events.next_number()));
}

}  // namespace tq::usb
