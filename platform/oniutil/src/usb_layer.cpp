/*
 * Keeps the process-wide state behind the USB calls: a count of users and an optional interface
 * class GUID, both guarded by one mutex. usb_init and usb_shutdown move the count, and the listing
 * and event code can ask whether it is above zero. The remaining functions decide which interface
 * class to search for a pair of ids and whether a found path is reported for them.
 */
#include "usb_layer.h"

#include <strings.h>

#include <cstdio>
#include <exception>
#include <mutex>

#include "oni_usb.h"
#include "oniutil/log.h"
#include "tq/usb/backends.h"
#include "tq/usb/interface_classes.h"

namespace oniutil {
namespace {

constexpr const char* kUsbMask = "OniUsb";

struct layer_state {
  std::mutex mutex;
  unsigned users = 0;
  std::optional<tq::win32::GUID> guid;
};

layer_state& state() {
  static layer_state instance;
  return instance;
}

// Whether the path's device segment, between its first and second '#', is
// "vid_%04x&pid_%04x" of the ids, in any case. Only there do the ids name the
// device: a serial (which cannot hold '#') may spell another board's ids.
bool names_ids(std::string_view path, std::uint16_t vendor_id, std::uint16_t product_id) {
  char ids[32];
  const int length = std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendor_id, product_id);
  const auto start = path.find('#');
  if (start == std::string_view::npos) return false;
  std::string_view segment = path.substr(start + 1);
  segment = segment.substr(0, segment.find('#'));
  // The sizes are compared first, so "vid_7e2b&pid_80110" fails for product 8011, and strncasecmp,
  // which gets a view without a terminator, stays inside the segment. Without a second '#', the
  // segment runs to the end of the path.
  return segment.size() == static_cast<std::size_t>(length) && ::strncasecmp(segment.data(), ids, segment.size()) == 0;
}

}  // namespace

usb_status usb_init() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.users == 0) {
    // The count rises only after start_layer returns, so a failed start leaves it at zero and the
    // next usb_init tries again.
    try {
      tq::usb::start_layer();
    } catch (const std::exception& e) {
      xnLogError(kUsbMask, "Failed to start the USB layer: %s", e.what());
      return usb_start_failed;
    }
  }
  ++s.users;
  return usb_ok;
}

usb_status usb_shutdown() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.users == 0) return usb_not_initialized;
  --s.users;
  return usb_ok;
}

void usb_set_interface_guid(const tq::win32::GUID* guid) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.guid = guid != nullptr ? std::optional(*guid) : std::nullopt;
}

namespace usb_layer {

bool initialized() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.users != 0;
}

std::optional<tq::win32::GUID> interface_class(std::uint16_t vendor_id, std::uint16_t product_id) {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A GUID that was set wins even for ids the registry binds to another class.
    if (s.guid) return s.guid;
  }
  if (const auto* cls = tq::usb::class_of(vendor_id, product_id)) return cls->guid;
  return std::nullopt;
}

bool reports_path(std::string_view path, std::uint16_t vendor_id, std::uint16_t product_id) {
  if (!names_ids(path, vendor_id, product_id)) return false;
  // Strictly less, because the text also needs room for its terminating null.
  if (path.size() < usb_path_size) return true;
  xnLogWarning(kUsbMask, "Device path of %zu characters left out (at most %zu): %.*s", path.size(),
               usb_path_size - 1, static_cast<int>(path.size()), path.data());
  return false;
}

}  // namespace usb_layer
}  // namespace oniutil
