#pragma once

// OpenNI2 with the plug-in over a rack holding one tq720a and one tq280
// (with its own USB ids); the rack is emptied afterwards.

#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/rack.h"

namespace sim::oni::testing {

class plugin_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tq720a = sim::rack::instance().plug("tq720a");
    tq280 = sim::rack::instance().plug("tq280", "", sim::plug_options{0x1111, 0x2222});
    ASSERT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK) << oniGetExtendedError();
  }
  void TearDown() override {
    if (device != nullptr) oniDeviceClose(device);
    oniShutdown();
    sim::rack::instance().reset();
  }
  void open(const std::string& uri) { ASSERT_EQ(oniDeviceOpen(uri.c_str(), &device), ONI_STATUS_OK); }

  std::string tq720a, tq280;
  OniDeviceHandle device = nullptr;
};

}  // namespace sim::oni::testing
