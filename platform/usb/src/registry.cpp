/*
 * Keeps the list of device interfaces now present and posts an event for each one added or
 * removed. Changes and their events are made under one mutex, so events are posted in the order
 * the list changed. Lookups return copies that can be used without the lock. They and
 * subscribe_interfaces start the layer before locking, so that an add_interface made during the
 * start can take the mutex.
 */
#include <strings.h>
#include <algorithm>
#include <mutex>

#include "event_thread.h"
#include "host_loader.h"
#include "registry_internal.h"
#include "tq/usb/backends.h"
#include "tq/usb/identity.h"
#include "tq/usb/interface_classes.h"

namespace tq::usb {
namespace {

struct registry {
  std::mutex mutex;
  std::vector<interface_entry> entries;
};

registry& the_registry() {
  static auto* instance = new registry;  // boards may come and go while statics are destroyed at exit
  return *instance;
}

// The sizes are compared first, as a string_view need not end in a null and strncasecmp must be
// given a bound that holds for both.
bool same_path(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

interface_entry make_interface_entry(const tq::win32::GUID& guid, std::shared_ptr<usb_device> device) {
  interface_entry entry;
  const auto& d = device->descriptors();
  entry.interface_guid = guid;
  entry.vendor_id = d.vendor_id;
  entry.product_id = d.product_id;
  entry.serial = device->identity();
  entry.path = interface_path(guid, d.vendor_id, d.product_id, entry.serial);
  entry.instance_id = instance_id(d.vendor_id, d.product_id, entry.serial);
  // Moved last, because `device` is still read above.
  entry.device = std::move(device);
  return entry;
}

std::vector<interface_entry> present_interfaces() {
  start_layer();
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  return r.entries;
}

std::optional<interface_entry> find_interface(std::string_view path) {
  start_layer();
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  for (const auto& entry : r.entries) {
    if (same_path(entry.path, path)) return entry;
  }
  return std::nullopt;
}

// A path is in the list at most once. Adding one that is there already, in whatever case, replaces
// it and posts left for the old entry, then arrived for the new.
void add_interface(interface_entry entry) {
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  const auto same = std::find_if(r.entries.begin(), r.entries.end(),
                                 [&](const interface_entry& e) { return same_path(e.path, entry.path); });
  if (same != r.entries.end()) {
    // The event takes a copy, which must be made before the erase destroys the entry.
    event_thread::instance().post(interface_event{event_kind::left, *same});
    r.entries.erase(same);
  }
  // The list gets its copy first, since the next line moves `entry` away.
  r.entries.push_back(entry);
  event_thread::instance().post(interface_event{event_kind::arrived, std::move(entry)});
}

// An unknown path is ignored and posts no event.
void remove_interface(std::string_view path) {
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  const auto found = std::find_if(r.entries.begin(), r.entries.end(),
                                  [&](const interface_entry& e) { return same_path(e.path, path); });
  if (found == r.entries.end()) return;
  event_thread::instance().post(interface_event{event_kind::left, *found});
  r.entries.erase(found);
}

void remove_interfaces_of(const std::shared_ptr<usb_device>& device) {
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.entries.begin(); it != r.entries.end();) {
    // Compares the device object itself, not its path or serial, so another board's entries stay.
    if (it->device == device) {
      event_thread::instance().post(interface_event{event_kind::left, *it});
      it = r.entries.erase(it);
    } else {
      ++it;
    }
  }
}

// A field that is not set matches anything, so an empty filter matches every entry.
bool interface_filter::matches(const interface_entry& entry) const {
  return (!guid || *guid == entry.interface_guid) && (!vendor_id || *vendor_id == entry.vendor_id) &&
         (!product_id || *product_id == entry.product_id);
}

// Fills `present`, when given, with the matching entries and registers the callback under the same
// lock. Since posts are made under that lock too, no change can fall between the list handed out
// and the event number the subscription starts from.
std::unique_ptr<subscription> subscribe_interfaces(interface_filter filter,
                                                   std::function<void(const interface_event&)> callback,
                                                   std::vector<interface_entry>* present) {
  start_layer();
  if (filter.guid) start_host_class(*filter.guid);
  // Vendor and product together can name a class even when the filter has no GUID; class_of may
  // also find none.
  if (filter.vendor_id && filter.product_id) {
    if (const auto* cls = class_of(*filter.vendor_id, *filter.product_id)) start_host_class(cls->guid);
  }
  auto& r = the_registry();
  std::lock_guard lock(r.mutex);
  if (present != nullptr) {
    present->clear();
    std::copy_if(r.entries.begin(), r.entries.end(), std::back_inserter(*present),
                 [&](const interface_entry& e) { return filter.matches(e); });
  }
  auto& events = event_thread::instance();
  // `filter` is moved only now, after the copy above has used it.
  return std::make_unique<subscription>(events.add(std::move(filter), std::move(callback), events.next_number()));
}

subscription::~subscription() { event_thread::instance().remove(id_); }

}  // namespace tq::usb
