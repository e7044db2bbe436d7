#pragma once

// A simulated module plugged into the rack and reached through the real
// libOpenNI2 and the simulated-module plug-in, with the project clock
// running fast so power steps and waits take no real time.

#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/rack.h"
#include "tq/clock.h"

namespace tessera::testing {

class sim_module_fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (initialized_) oniShutdown();
    sim::rack::instance().reset();
  }

  // Plugs a module and returns its URI; `module()` then reaches its model.
  // OpenNI2 starts after the first plug, so the module is listed at once
  // rather than after the plug-in's event thread raised it.
  std::string plug(std::string_view family = "tq720a", std::string_view image = {}) {
    uri_ = sim::rack::instance().plug(family, image);
    if (!initialized_) {
      EXPECT_EQ(oniInitialize(ONI_API_VERSION), ONI_STATUS_OK) << oniGetExtendedError();
      initialized_ = true;
    }
    return uri_;
  }
  std::shared_ptr<sim::module> module() const { return sim::rack::instance().find(uri_); }

  tq::clock::scoped_scale fast_clock_{0.001};
  std::string uri_;
  bool initialized_ = false;
};

}  // namespace tessera::testing
