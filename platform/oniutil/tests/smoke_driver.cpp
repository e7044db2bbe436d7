// A minimal OpenNI2 driver plug-in: one device, no streams. It presents the
// device only when TQ_SMOKE_DRIVER=1, so it never shows in other tests.
#include "oni_driver_api.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUri = "tq-smoke://0";

class SmokeDevice : public oni::driver::DeviceBase {
 public:
  // A device without streams: no sensors are listed, and createStream gives null for any type.
  OniStatus getSensorInfoList(OniSensorInfo** sensors, int* count) override {
    *sensors = nullptr;
    *count = 0;
    return ONI_STATUS_OK;
  }
  oni::driver::StreamBase* createStream(OniSensorType) override { return nullptr; }
  void destroyStream(oni::driver::StreamBase*) override {}
};

class SmokeDriver : public oni::driver::DriverBase {
 public:
  explicit SmokeDriver(OniDriverServices* services) : DriverBase(services) {}

  OniStatus initialize(oni::driver::DeviceConnectedCallback connected,
                       oni::driver::DeviceDisconnectedCallback disconnected,
                       oni::driver::DeviceStateChangedCallback changed, void* cookie) override {
    // Comes first because the base class keeps the callbacks that deviceConnected uses further
    // down.
    DriverBase::initialize(connected, disconnected, changed, cookie);
    const char* enabled = std::getenv("TQ_SMOKE_DRIVER");
    // A disabled driver still reports success, so it loads normally and just announces no device.
    // Any value other than exactly "1" counts as disabled.
    if (enabled == nullptr || std::strcmp(enabled, "1") != 0) return ONI_STATUS_OK;
    std::memset(&info_, 0, sizeof(info_));
    // Copying at most ONI_MAX_STR - 1 characters into the zeroed struct leaves a terminating null
    // in each text.
    std::strncpy(info_.uri, kUri, ONI_MAX_STR - 1);
    std::strncpy(info_.vendor, "tq", ONI_MAX_STR - 1);
    std::strncpy(info_.name, "smoke", ONI_MAX_STR - 1);
    info_.usbVendorId = 0x7E2B;
    info_.usbProductId = 0x0001;
    deviceConnected(&info_);
    return ONI_STATUS_OK;
  }

  oni::driver::DeviceBase* deviceOpen(const char* uri, const char*) override {
    // Opening depends on the URI alone and does not look at the environment variable again.
    if (std::strcmp(uri, kUri) != 0) return nullptr;
    return new SmokeDevice;
  }
  // Matches the new in deviceOpen; the driver keeps no pointer of its own to the device.
  void deviceClose(oni::driver::DeviceBase* device) override { delete device; }
  OniStatus tryDevice(const char*) override { return ONI_STATUS_ERROR; }
  void shutdown() override {}

 private:
  // Kept as a member so that the info passed to deviceConnected outlives the initialize call.
  OniDeviceInfo info_{};
};

}  // namespace

ONI_EXPORT_DRIVER(SmokeDriver)
