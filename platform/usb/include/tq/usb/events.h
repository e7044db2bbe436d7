#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tq/usb/registry.h"

// Hot-plug events, delivered on the layer's one event thread in the order
// they happened: device events (a USB device arrived or left; the driver host
// listens) and interface events (a registry entry entered or left). A
// subscriber may call the registry, SetupAPI, CreateFileA and the host from
// inside its callback.
namespace tq::usb {

enum class event_kind : std::uint8_t { arrived, left };

struct device_event {
  event_kind kind;
  std::shared_ptr<usb_device> device;
};

struct interface_event {
  event_kind kind;
  interface_entry entry;
};

// Unset fields match anything.
struct interface_filter {
  std::optional<tq::win32::GUID> guid{};
  std::optional<std::uint16_t> vendor_id{};
  std::optional<std::uint16_t> product_id{};

  TQ_USB_API bool matches(const interface_entry& entry) const;
};

// Ends the subscription when destroyed: waits for a running callback, unless
// destroyed from inside one of its own callbacks.
class TQ_USB_API subscription {
 public:
  explicit subscription(std::uint64_t id) : id_(id) {}
  ~subscription();
  subscription(const subscription&) = delete;
  subscription& operator=(const subscription&) = delete;

 private:
  std::uint64_t id_;
};

// Subscribes to device events. `present`, when given, receives the devices
// present at the moment of subscription; the callback then gets exactly the
// events that happen after that moment.
[[nodiscard]] TQ_USB_API std::unique_ptr<subscription> subscribe_devices(
    std::function<void(const device_event&)> callback, std::vector<std::shared_ptr<usb_device>>* present = nullptr);

// Subscribes to interface events of the entries the filter selects;
// `present`, when given, receives the selected entries present at that
// moment, as with subscribe_devices. Subscribing to a driver-host class (by
// GUID, or by the ids of one of its boards) starts the driver host first.
[[nodiscard]] TQ_USB_API std::unique_ptr<subscription> subscribe_interfaces(
    interface_filter filter, std::function<void(const interface_event&)> callback,
    std::vector<interface_entry>* present = nullptr);

// The devices present on every running backend, in arrival order.
TQ_USB_API std::vector<std::shared_ptr<usb_device>> present_devices();

}  // namespace tq::usb
