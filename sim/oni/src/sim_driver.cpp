// The test-only OpenNI2 plug-in that presents the rack's simulated modules
// as OpenNI2 devices, raising plugs and unplugs from its own event thread as
// a USB hot-plug thread would.
#include <cstring>
#include <thread>

#include "event_queue.h"
#include "oni_driver_api.h"
#include "sim/rack.h"
#include "sim_device.h"

namespace sim::oni {
namespace {

OniDeviceInfo device_info(const module& m) {
  OniDeviceInfo info{};
  std::strncpy(info.uri, m.uri().c_str(), ONI_MAX_STR - 1);
  std::strncpy(info.vendor, "sim", ONI_MAX_STR - 1);
  std::strncpy(info.name, std::string(m.family().name).c_str(), ONI_MAX_STR - 1);
  info.usbVendorId = m.options().usb_vendor_id;
  info.usbProductId = m.options().usb_product_id;
  return info;
}

class sim_driver final : public ::oni::driver::DriverBase {
 public:
  explicit sim_driver(OniDriverServices* services) : DriverBase(services) {}
  ~sim_driver() override { shutdown(); }

  OniStatus initialize(::oni::driver::DeviceConnectedCallback connected,
                       ::oni::driver::DeviceDisconnectedCallback disconnected,
                       ::oni::driver::DeviceStateChangedCallback changed, void* cookie) override {
    DriverBase::initialize(connected, disconnected, changed, cookie);
    auto subscription = rack::instance().subscribe([this](const rack_event& e) { events_.deliver(e); });
    subscription_ = subscription.id;
    for (const auto& m : subscription.plugged) raise({rack_event::kind::plugged, m});
    thread_ = std::thread([this] {
      while (auto event = events_.pop()) {
        raise(*event);
        events_.done();
      }
    });
    return ONI_STATUS_OK;
  }

  ::oni::driver::DeviceBase* deviceOpen(const char* uri, const char*) override {
    auto subject = uri == nullptr ? nullptr : rack::instance().find(uri);
    if (subject == nullptr || subject->unplugged()) return nullptr;
    return new (std::nothrow) sim_device(std::move(subject));
  }

  void deviceClose(::oni::driver::DeviceBase* device) override { delete device; }

  OniStatus tryDevice(const char*) override { return ONI_STATUS_ERROR; }

  // Closing first releases a plug still waiting for its event; once
  // unsubscribed, no announcement reaches this driver again.
  void shutdown() override {
    events_.close();
    if (subscription_ != 0) {
      rack::instance().unsubscribe(subscription_);
      subscription_ = 0;
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Called with no lock of ours held: the host may open the device and read
  // it from inside the event.
  void raise(const rack_event& event) {
    auto info = device_info(*event.subject);
    if (event.what == rack_event::kind::plugged) {
      deviceConnected(&info);
    } else {
      deviceDisconnected(&info);
    }
  }

  event_queue events_;
  std::thread thread_;
  std::uint64_t subscription_ = 0;
};

}  // namespace
}  // namespace sim::oni

ONI_EXPORT_DRIVER(sim::oni::sim_driver)
