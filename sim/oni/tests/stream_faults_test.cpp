#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "plugin_fixture.h"
#include "sim/rack.h"
#include "sim_stream.h"

namespace {

using stream_faults_test = sim::oni::testing::plugin_fixture;

std::shared_ptr<sim::module> module_at(const std::string& uri) { return sim::rack::instance().find(uri); }

TEST_F(stream_faults_test, a_refused_create_gives_no_stream_until_cleared) {
  open(tq720a);
  module_at(tq720a)->set_stream_faults(sim::stream_faults::refused_create());
  OniStreamHandle stream = nullptr;
  EXPECT_NE(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  EXPECT_EQ(stream, nullptr);

  // Other modules are not affected.
  OniDeviceHandle other = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq280.c_str(), &other), ONI_STATUS_OK);
  ASSERT_EQ(oniDeviceCreateStream(other, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  oniStreamDestroy(stream);
  oniDeviceClose(other);

  module_at(tq720a)->clear_faults();
  stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  oniStreamDestroy(stream);
}

// Setting the receive mode answers the injected status and keeps the mode;
// reading it is not affected.
TEST_F(stream_faults_test, setting_the_receive_mode_answers_the_given_status) {
  open(tq720a);
  OniStreamHandle stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  for (const auto status : {ONI_STATUS_ERROR, ONI_STATUS_NOT_SUPPORTED, ONI_STATUS_BAD_PARAMETER, ONI_STATUS_TIME_OUT}) {
    SCOPED_TRACE(status);
    module_at(tq720a)->set_stream_faults(sim::stream_faults::receive_mode_answer(status));
    int mode = 3;
    EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), status);
    int size = sizeof(mode);
    ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
    EXPECT_EQ(mode, 0);
  }
  module_at(tq720a)->set_stream_faults(sim::stream_faults::receive_mode_answer(ONI_STATUS_OK));
  int mode = 3;
  EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), ONI_STATUS_OK);
  int size = sizeof(mode);
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 0) << "an injected success stores nothing either";

  module_at(tq720a)->set_stream_faults({});
  mode = 2;
  EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), ONI_STATUS_OK);
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 2);
  oniStreamDestroy(stream);
}

// The module counts the plug-in's driver devices of it that are open.
// OpenNI2 shares one driver device among the handles of a URI and closes it
// with the last of them.
TEST_F(stream_faults_test, the_module_counts_its_open_driver_devices) {
  const auto subject = module_at(tq720a);
  EXPECT_EQ(subject->open_driver_devices(), 0);
  open(tq720a);
  EXPECT_EQ(subject->open_driver_devices(), 1);
  OniDeviceHandle second = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &second), ONI_STATUS_OK);
  OniStreamHandle stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(second, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  EXPECT_EQ(subject->open_driver_devices(), 1);
  oniStreamDestroy(stream);
  oniDeviceClose(second);
  EXPECT_EQ(subject->open_driver_devices(), 1) << "the first handle keeps the driver device open";
  EXPECT_EQ(module_at(tq280)->open_driver_devices(), 0);
  oniDeviceClose(device);
  device = nullptr;
  EXPECT_EQ(subject->open_driver_devices(), 0);
}

}  // namespace
