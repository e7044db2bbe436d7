/*
 * Remembers why the last open of each path failed and words it as advice to the user. record_open
 * stores the text or clears it, last_open_failure gives it back only while the same board is
 * registered at that path, and open_failure_reason adds the case of a board that is gone. One
 * mutex guards the map.
 */
#include "tq/usb/open_failure.h"

#include <strings.h>

#include <map>
#include <memory>
#include <mutex>

#include "tq/usb/driver_host.h"
#include "tq/usb/registry.h"
#include "udev_rule.h"

namespace tq::usb {
namespace {

// Paths that differ only in case share one record, as they share one entry in the registry's
// lookup.
struct case_blind {
  bool operator()(const std::string& a, const std::string& b) const { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// The board the open failed on: a later board at the same path, or none,
// makes the text stale.
struct failure {
  // Weak, so a record does not keep a departed board alive. Once the board is destroyed, lock()
  // gives null, which does not equal a registered device.
  std::weak_ptr<usb_device> board;
  std::string text;
};

struct failures {
  std::mutex mutex;
  std::map<std::string, failure, case_blind> by_path;
};

failures& recorded() {
  static auto* instance = new failures;  // openers may run while statics are destroyed
  return *instance;
}

}  // namespace

std::string open_failure_text(transfer_status status) {
  switch (status) {
    case transfer_status::ok:
      return {};
    case transfer_status::access_denied:
      return "no permission to open the board: copy the udev rule " + udev_rule_path(library_folder()) +
             " to /etc/udev/rules.d/, run `sudo udevadm control --reload-rules && sudo udevadm trigger` and plug the "
             "board in again";
    case transfer_status::busy:
      return "the board is in use by another process: close the program that has it open";
    case transfer_status::no_device:
    case transfer_status::not_found:
      return "the board has left: plug it in again";
    default:
      return std::string("the board could not be opened (") + to_string(status) + ")";
  }
}

std::string last_open_failure(std::string_view path) {
  // Looked up before the lock below, so the registry's mutex and this one are not held together.
  const auto entry = find_interface(path);
  if (!entry) return {};
  auto& r = recorded();
  std::lock_guard lock(r.mutex);
  const auto found = r.by_path.find(std::string(path));
  return found != r.by_path.end() && found->second.board.lock() == entry->device ? found->second.text : std::string();
}

std::string open_failure_reason(std::string_view path) {
  auto reason = last_open_failure(path);
  if (!reason.empty()) return reason;
  const auto entry = find_interface(path);
  // Nothing is recorded here, so an absent board reads as departed, and a present one gives an
  // empty string.
  return entry && entry->device->present() ? std::string() : open_failure_text(transfer_status::no_device);
}

void record_open(const interface_entry& opened, transfer_status status) {
  auto& r = recorded();
  std::lock_guard lock(r.mutex);
  if (status == transfer_status::ok) {
    r.by_path.erase(opened.path);
  } else {
    r.by_path[opened.path] = {opened.device, open_failure_text(status)};
  }
}

}  // namespace tq::usb
