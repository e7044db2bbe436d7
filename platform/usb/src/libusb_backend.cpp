#include "libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "device_list.h"
#include "libusb_device.h"
#include "tq/usb/backends.h"
#include "tq/usb/winusb.h"

namespace tq::usb {
namespace {

// One libusb context for the process, with one event thread that completes
// asynchronous transfers and hot-plug callbacks, and one scanner that turns
// the bus's device list into arrivals and departures: woken by hot-plug, or
// every second where libusb has no hot-plug capability.
class backend {
 public:
  static backend& instance() {
    static auto* b = new backend;  // its threads run for the life of the process
    return *b;
  }

  void start() {
    const int result = libusb_init(&context_);
    if (result != 0) {
      // No USB access: no real boards, said once, and the program goes on.
      std::fprintf(stderr, "tq_usb: libusb could not start (%s): real boards cannot be found\n",
                   libusb_error_name(result));
      context_ = nullptr;
      started_ = true;
      return;
    }
    rescan();  // boards present at start, before the first enumeration returns
    hotplug_ =
        libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0 &&
        libusb_hotplug_register_callback(
            context_,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, vkr_vendor_id, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &hotplug_event,
            this, nullptr) == LIBUSB_SUCCESS;
    events_ = std::thread([this] {
      while (true) libusb_handle_events(context_);
    });
    scanner_ = std::thread([this] { scan_loop(); });
    started_ = true;
  }

  bool started() const { return started_; }

 private:
  static int LIBUSB_CALL hotplug_event(libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
    auto* b = static_cast<backend*>(self);
    {
      std::lock_guard lock(b->mutex_);
      b->rescan_wanted_ = true;
    }
    b->wake_.notify_all();
    return 0;
  }

  void scan_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (hotplug_) {
        wake_.wait(lock, [&] { return rescan_wanted_; });
      } else {
        tq::clock::wait_for(wake_, lock, std::chrono::seconds(1), [&] { return rescan_wanted_; });
      }
      rescan_wanted_ = false;
      lock.unlock();
      rescan();
      lock.lock();
    }
  }

  // Compares the bus with the devices known, reporting departures first and
  // new boards in bus and port order ("1-2" before "1-10").
  void rescan() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return;
    std::vector<libusb_device*> now;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == vkr_vendor_id) now.push_back(list[i]);
    }
    std::sort(now.begin(), now.end(),
              [](libusb_device* a, libusb_device* b) { return bus_and_ports(a) < bus_and_ports(b); });
    std::lock_guard scan(scan_mutex_);
    for (auto it = known_.begin(); it != known_.end();) {
      if (std::find(now.begin(), now.end(), it->first) == now.end()) {
        it->second->mark_gone();
        device_left(it->second);
        it = known_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto* device : now) {
      if (known_.count(device) != 0) continue;
      auto usb = std::make_shared<libusb_usb_device>(device);
      known_.emplace(device, usb);
      device_arrived(usb);
    }
    libusb_free_device_list(list, 1);
  }

  libusb_context* context_ = nullptr;
  std::atomic<bool> started_{false};
  bool hotplug_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool rescan_wanted_ = false;
  std::mutex scan_mutex_;
  std::map<libusb_device*, std::shared_ptr<libusb_usb_device>> known_;
  std::thread events_;
  std::thread scanner_;
};

}  // namespace

void start_libusb_backend() { backend::instance().start(); }

bool libusb_backend_started() { return backend::instance().started(); }

std::string winusb_product_version() {
  if (!libusb_backend_running()) return "sim";
  const libusb_version* v = libusb_get_version();
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->micro) + "." +
         std::to_string(v->nano);
}

}  // namespace tq::usb
