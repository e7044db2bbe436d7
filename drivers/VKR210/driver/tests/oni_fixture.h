#pragma once

// OpenNI2 with the plug-ins of build/lib/OpenNI2/Drivers over boards the
// test plugs into the simulated bus first (VKR210 boards unless a fixture
// picks another kind); everything is unplugged and OpenNI2 shut down
// afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "driver_fixture.h"
#include "sim/vkr_board.h"
#include "tq/usb/sim_bus.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr::testing {

using oniutil_testing::DeviceList;
using oniutil_testing::StartOpenNI;

class oni_fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (stream != nullptr) oniStreamDestroy(stream);
    if (device != nullptr) oniDeviceClose(device);
    oniShutdown();
    for (const auto& path : tq::usb::sim_bus::instance().plugged()) devpipe_test::unplug_and_wait(path, guid());
  }

  // The kind of board plug() plugs, and its driver's interface.
  void use_board(const sim::vkr_board_config& kind, const tq::win32::GUID& interface) {
    board_kind_ = &kind;
    guid_ = interface;
  }
  const tq::win32::GUID& guid() const { return guid_; }

  // Plugs a board (a VKR610 may carry a camera module) and waits until the
  // driver host has bound it, as a board present before the program started
  // would be.
  std::shared_ptr<sim::vkr_board> plug(sim::vkr_board_options options = {}, std::shared_ptr<sim::module> carried = {}) {
    auto board = std::make_shared<sim::vkr_board>(*board_kind_, options, std::move(carried));
    paths.push_back(devpipe_test::plug_and_wait(board, guid()));
    boards.push_back(board);
    return board;
  }

  // Plugs one board, starts OpenNI2 and opens the board (boards.back()).
  // Call through ASSERT_NO_FATAL_FAILURE: nothing goes on without a device.
  void open_one(sim::vkr_board_options options = {}) {
    plug(options);
    ASSERT_NO_FATAL_FAILURE(StartOpenNI());
    ASSERT_EQ(oniDeviceOpen(paths.back().c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
  }

  // Plugs a board with these sensors enabled, starts OpenNI2, opens the
  // board and answers its valid channel masks (DEVICE_PROPERTY_VALID_INDEX_LIST).
  std::vector<int> valid_masks_with_sensors(std::uint8_t enabled) {
    plug()->set_register_value(sim::vkr_register::sensor_enable, enabled, 1);
    StartOpenNI();
    EXPECT_EQ(oniDeviceOpen(paths.back().c_str(), &device), ONI_STATUS_OK) << oniGetExtendedError();
    ValidIndexList list{};
    list.indexType = 1;
    int size = sizeof(list);
    EXPECT_EQ(oniDeviceGetProperty(device, DEVICE_PROPERTY_VALID_INDEX_LIST, &list, &size), ONI_STATUS_OK);
    return std::vector<int>(list.index, list.index + list.count);
  }

  OniStatus load_icf(const char* name) {
    return oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &name, sizeof(name));
  }

  void create_stream() { ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK); }

  OniStatus set_receive_mode(std::uint32_t mode) {
    return oniStreamSetProperty(stream, STREAM_PROPERTY_RECEIVE_FRAME_MODE, &mode, sizeof(mode));
  }

  // Reads the next frame; null when none came.
  OniFrame* read_frame() {
    int ready = -1;
    if (oniWaitForAnyStream(&stream, 1, &ready, 10000) != ONI_STATUS_OK) return nullptr;
    OniFrame* frame = nullptr;
    return oniStreamReadFrame(stream, &frame) == ONI_STATUS_OK ? frame : nullptr;
  }

  static std::string extended_error() { return oniGetExtendedError(); }

  // Loads the 640 x 480 GRAY16 icf on the opened board, starts a stream and
  // takes its first frame. Call through ASSERT_NO_FATAL_FAILURE.
  void stream_first_frame() {
    ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    OniFrame* frame = read_frame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
  }

  // Streams `icf` in the raw receive mode on the opened board; the board is
  // unplugged mid-stream, the stream stopped and the device closed (neither
  // hangs), then the same board is plugged again under its URI, opened and
  // streams anew.
  void stream_unplug_and_replug(const char* icf) {
    auto board = boards.back();
    const std::string uri = paths.back();
    ASSERT_EQ(load_icf(icf), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    ASSERT_EQ(set_receive_mode(2), ONI_STATUS_OK);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    OniFrame* frame = read_frame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
    ASSERT_TRUE(tq::usb::sim_bus::instance().unplug(uri));
    oniStreamStop(stream);
    oniStreamDestroy(stream);
    stream = nullptr;
    oniDeviceClose(device);
    device = nullptr;

    ASSERT_EQ(devpipe_test::plug_and_wait(board, guid()), uri);
    replugged(uri);
    ASSERT_EQ(oniDeviceOpen(uri.c_str(), &device), ONI_STATUS_OK) << extended_error();
    ASSERT_EQ(load_icf(icf), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    frame = read_frame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
    oniStreamStop(stream);
  }

  // Called once a board unplugged by stream_unplug_and_replug is back on the
  // bus, before it is opened again.
  virtual void replugged(const std::string& /*uri*/) {}

  std::vector<std::shared_ptr<sim::vkr_board>> boards;
  std::vector<std::string> paths;
  OniDeviceHandle device = nullptr;
  OniStreamHandle stream = nullptr;

 private:
  const sim::vkr_board_config* board_kind_ = &sim::vkr210_config;
  tq::win32::GUID guid_ = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT;
};

}  // namespace vkr::testing
