#pragma once

// What the board fixtures share: boards plugged into the simulated bus with
// serials of their own and opened below any driver, and a bus left empty
// after each test.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tq/clock.h"
#include "tq/usb/events.h"
#include "tq/usb/sim_bus.h"

namespace sim::testing {

// A device plugged into the simulated bus and opened by its serial.
struct plugged_device {
  std::string path;
  std::shared_ptr<tq::usb::device_handle> handle;
};

class sim_bus_test : public ::testing::Test {
 protected:
  // `prefix` and a number no other board of this test program had, so the
  // boards of one test tell apart.
  static std::string fresh_serial(const std::string& prefix) {
    static std::atomic<int> next{1};
    return prefix + std::to_string(next++);
  }

  // Plugs `device`, whose serial is `serial`, and opens it.
  static plugged_device plug_and_open(std::shared_ptr<tq::usb::sim_device> device, const std::string& serial) {
    plugged_device plugged;
    plugged.path = bus().plug(std::move(device));
    for (const auto& present : tq::usb::present_devices()) {
      if (present->descriptors().serial != serial) continue;
      tq::usb::transfer_status status{};
      plugged.handle = present->open(status);
      EXPECT_EQ(status, tq::usb::transfer_status::ok);
    }
    EXPECT_NE(plugged.handle, nullptr) << "the plugged board is no present device";
    return plugged;
  }

  static tq::usb::sim_bus& bus() { return tq::usb::sim_bus::instance(); }

  void TearDown() override {
    bus().unplug_all();
    bus().faults().clear();
    bus().journal().clear();
  }

  tq::clock::scoped_scale fast_clock_{0.001};
};

}  // namespace sim::testing
