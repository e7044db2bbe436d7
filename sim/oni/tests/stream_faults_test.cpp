/*
 * Checks that faults set on a simulated module show up in the answers OpenNI2 gives for its
 * streams, and that they end when they should. Each test opens a device through the fixture, then
 * sets a fault on the module behind it by way of the rack, so a fault has to take effect on
 * devices and streams that are already open. Setting new stream faults or clearing them restores
 * normal answers without reopening anything. The last test uses no faults and follows the module's
 * count of open driver devices instead.
 */
#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "plugin_fixture.h"
#include "sim/rack.h"
#include "sim_stream.h"

namespace {

using stream_faults_test = sim::oni::testing::plugin_fixture;

std::shared_ptr<sim::module> module_at(const std::string& uri) { return sim::rack::instance().find(uri); }

TEST_F(stream_faults_test, a_refused_create_gives_no_stream_until_cleared) {
  open(tq720a);
  // Set after the device was opened: the refusal concerns creating the stream, not opening the
  // device.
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
  // The variable still holds the handle destroyed above, so it is reset before being used again.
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
  // One stream serves all four statuses, each fault replacing the one before it.
  for (const auto status : {ONI_STATUS_ERROR, ONI_STATUS_NOT_SUPPORTED, ONI_STATUS_BAD_PARAMETER, ONI_STATUS_TIME_OUT}) {
    SCOPED_TRACE(status);
    module_at(tq720a)->set_stream_faults(sim::stream_faults::receive_mode_answer(status));
    // 3 is a mode the plug-in accepts when no fault is set, so the status that comes back is the
    // injected one and not a refusal of the value.
    int mode = 3;
    EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), status);
    int size = sizeof(mode);
    // The read overwrites the 3 left in `mode`; getting 0 shows that the refused value was not
    // stored.
    ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
    EXPECT_EQ(mode, 0);
  }
  module_at(tq720a)->set_stream_faults(sim::stream_faults::receive_mode_answer(ONI_STATUS_OK));
  int mode = 3;
  EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), ONI_STATUS_OK);
  int size = sizeof(mode);
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 0) << "an injected success stores nothing either";

  // An empty set of faults removes the injected answer, and setting the mode stores it again.
  module_at(tq720a)->set_stream_faults({});
  // Differs from the 3 tried before, so the value read back can only come from this call.
  mode = 2;
  EXPECT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), ONI_STATUS_OK);
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 2);
  oniStreamDestroy(stream);
}

// A limited refusal answers its status to the next starts and then lets
// the stream start; one for good never does.
TEST_F(stream_faults_test, a_refused_start_answers_its_status_as_often_as_given) {
  struct refusal_case {
    sim::stream_faults faults;
    std::vector<OniStatus> answers;
  };
  // Each case lists the answers to successive starts of one stream. Two refusals give error,
  // error, then OK; a count of 0 refuses nothing, so the first start succeeds. The case for good
  // is tried four times, and it has to stay last because the check after the loop looks at the
  // fault it leaves set.
  const std::vector<refusal_case> cases{
      {sim::stream_faults::starts_refused(2, ONI_STATUS_ERROR), {ONI_STATUS_ERROR, ONI_STATUS_ERROR, ONI_STATUS_OK}},
      {sim::stream_faults::starts_refused(1, ONI_STATUS_TIME_OUT), {ONI_STATUS_TIME_OUT, ONI_STATUS_OK}},
      {sim::stream_faults::starts_refused(0, ONI_STATUS_ERROR), {ONI_STATUS_OK}},
      {sim::stream_faults::starts_refused_for_good(ONI_STATUS_TIME_OUT),
       {ONI_STATUS_TIME_OUT, ONI_STATUS_TIME_OUT, ONI_STATUS_TIME_OUT, ONI_STATUS_TIME_OUT}},
  };
  open(tq720a);
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    module_at(tq720a)->set_stream_faults(cases[index].faults);
    OniStreamHandle stream = nullptr;
    ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
    std::vector<OniStatus> answers;
    // The number of attempts comes from the expected answers, so a limited refusal is followed up
    // to its first successful start.
    for (std::size_t attempt = 0; attempt < cases[index].answers.size(); ++attempt) {
      answers.push_back(oniStreamStart(stream));
    }
    EXPECT_EQ(answers, cases[index].answers);
    oniStreamDestroy(stream);
  }
  // The four refused starts above have not used the fault up.
  EXPECT_TRUE(module_at(tq720a)->stream_faults().refuse_starts_for_good) << "for good lasts until cleared";
}

// The receive mode reads back as the given value while the fault holds; the
// mode set is kept underneath.
TEST_F(stream_faults_test, the_receive_mode_reads_back_as_given) {
  open(tq720a);
  OniStreamHandle stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  int mode = 2;
  ASSERT_EQ(oniStreamSetProperty(stream, sim::oni::receive_frame_mode_property, &mode, sizeof(mode)), ONI_STATUS_OK);
  // Reads now answer 0 although 2 was set. The 2 comes back once the fault is cleared, without
  // being set again, so the fault changes the answer and not the stored mode.
  module_at(tq720a)->set_stream_faults(sim::stream_faults::receive_mode_reads_as(0));
  int size = sizeof(mode);
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 0);
  module_at(tq720a)->clear_faults();
  ASSERT_EQ(oniStreamGetProperty(stream, sim::oni::receive_frame_mode_property, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 2);
  oniStreamDestroy(stream);
}

// The module counts the plug-in's driver devices of it that are open.
// OpenNI2 shares one driver device among the handles of a URI and closes it
// with the last of them.
TEST_F(stream_faults_test, the_module_counts_its_open_driver_devices) {
  const auto subject = module_at(tq720a);
  // Still zero although OpenNI2 is initialised and has the module plugged in: only opening a
  // device counts.
  EXPECT_EQ(subject->open_driver_devices(), 0);
  open(tq720a);
  EXPECT_EQ(subject->open_driver_devices(), 1);
  OniDeviceHandle second = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &second), ONI_STATUS_OK);
  // Created through the second handle, to show that a stream does not add to the count. It is
  // destroyed before that handle is closed.
  OniStreamHandle stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(second, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  EXPECT_EQ(subject->open_driver_devices(), 1);
  oniStreamDestroy(stream);
  oniDeviceClose(second);
  EXPECT_EQ(subject->open_driver_devices(), 1) << "the first handle keeps the driver device open";
  // The count is kept per module, so the one that was never opened stays at zero.
  EXPECT_EQ(module_at(tq280)->open_driver_devices(), 0);
  oniDeviceClose(device);
  // TearDown closes any handle that is not null, so this one is cleared to keep it from being
  // closed twice.
  device = nullptr;
  EXPECT_EQ(subject->open_driver_devices(), 0);
}

}  // namespace
