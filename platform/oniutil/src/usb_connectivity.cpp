#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "oni_usb.h"
#include "tq/usb/events.h"
#include "usb_layer.h"

namespace oniutil {

struct usb_registration {
  std::unique_ptr<tq::usb::subscription> subscription;
};

namespace {

// The live registrations of this copy of the layer. Whatever is still
// registered when the plug-in unloads ends here, before the code its
// callbacks run goes away.
struct registration_table {
  std::mutex mutex;
  std::set<usb_registration*> live;

  ~registration_table() {
    for (auto* registration : live) delete registration;
  }
};

registration_table& registrations() {
  static registration_table instance;
  return instance;
}

}  // namespace

usb_status usb_register_connectivity(std::uint16_t vendor_id, std::uint16_t product_id, usb_event_callback callback,
                                     void* cookie, usb_connectivity_handle* handle) {
  if (callback == nullptr || handle == nullptr) return usb_null_input;
  *handle = nullptr;
  if (!usb_layer::initialized()) return usb_not_initialized;
  try {
    auto registration = std::make_unique<usb_registration>();
    tq::usb::interface_filter filter;
    filter.guid = usb_layer::interface_class(vendor_id, product_id);
    registration->subscription = tq::usb::subscribe_interfaces(
        std::move(filter), [vendor_id, product_id, callback, cookie](const tq::usb::interface_event& event) {
          if (!usb_layer::reports_path(event.entry.path, vendor_id, product_id)) return;
          const usb_event_args args{event.entry.path.c_str(), event.kind == tq::usb::event_kind::arrived
                                                                   ? usb_device_connected
                                                                   : usb_device_disconnected};
          callback(&args, cookie);
        });
    auto& table = registrations();
    {
      std::lock_guard lock(table.mutex);
      table.live.insert(registration.get());
    }
    *handle = registration.release();
    return usb_ok;
  } catch (const std::bad_alloc&) {
    return usb_alloc_failed;
  } catch (const std::exception&) {
    return usb_registration_failed;
  }
}

usb_status usb_unregister_connectivity(usb_connectivity_handle handle) {
  auto& table = registrations();
  {
    std::lock_guard lock(table.mutex);
    if (table.live.erase(handle) == 0) return usb_unknown_registration;
  }
  // Outside the table's lock: ending the subscription waits for a running
  // callback, which may itself register or unregister.
  delete handle;
  return usb_ok;
}

}  // namespace oniutil
