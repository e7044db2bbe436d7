#pragma once

// A tq720_enumerator over the built-in bundle and the rack's simulated
// modules, with the project clock running fast.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device/tq720_enumerator.h"
#include "sim/rack.h"
#include "tq/clock.h"

namespace tessera::testing {

inline OniDeviceInfo device_info(const std::string& uri, std::uint16_t vid = module_vendor_id,
                                 std::uint16_t pid = module_product_id) {
  OniDeviceInfo info{};
  std::strncpy(info.uri, uri.c_str(), sizeof(info.uri) - 1);
  std::strncpy(info.vendor, "sim", sizeof(info.vendor) - 1);
  info.usbVendorId = vid;
  info.usbProductId = pid;
  return info;
}

class enumerator_fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    enumerator.reset();
    sim::rack::instance().reset();
  }

  // Makes the enumerator (which starts OpenNI2) once the modules are plugged.
  tq720_enumerator& make(device_property property = {}, tq720_device_event_callback connected = nullptr,
                         tq720_device_event_callback disconnected = nullptr, void* user_data = nullptr) {
    enumerator =
        std::make_unique<tq720_enumerator>(connected, disconnected, user_data, bundle_path, std::move(property));
    return *enumerator;
  }

  tq::clock::scoped_scale fast_clock_{0.001};
  std::string bundle_path;  // empty: the built-in bundle
  std::unique_ptr<tq720_enumerator> enumerator;
};

}  // namespace tessera::testing
