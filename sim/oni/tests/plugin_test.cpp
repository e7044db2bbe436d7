/*
 * Drives the plug-in through OpenNI2's C calls and checks the answers against the simulated
 * modules in the rack. The fixture plugs two modules and initialises OpenNI2 before each test; a
 * test then opens one of them by its URI. Register access goes through two packed records, built
 * here byte by byte and passed to oniDeviceInvoke. The rack reaches the same module from the other
 * side, to inject faults, change its version or look at a register.
 */
#include <OniCAPI.h>
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin_fixture.h"
#include "sim/rack.h"

namespace {

constexpr int register_read = 0x20000001;
constexpr int register_write = 0x20000002;
constexpr int receive_frame_mode = 0x20004F02;

// Command buffer of a register read, at fixed offsets: slave at 0, address at 4, room for the
// answer from 8 to 263, byte count at 264, timeout at 268. The room is 264 - 8 = 256 bytes, which
// is also the largest count the plug-in accepts. Bytes not written here stay zero.
struct read_record {
  std::array<std::uint8_t, 276> bytes{};
  read_record(std::uint32_t apb, std::uint32_t num) {
    const std::uint32_t slave = 0x1E, timeout = 1000;
    std::memcpy(bytes.data() + 0, &slave, 4);
    std::memcpy(bytes.data() + 4, &apb, 4);
    std::memcpy(bytes.data() + 264, &num, 4);
    std::memcpy(bytes.data() + 268, &timeout, 4);
  }
};

// Command buffer of a register write: slave at 0, address at 4, a pointer to the data at 8, byte
// count at 16. The remaining four bytes stay zero.
struct write_record {
  std::array<std::uint8_t, 24> bytes{};
  write_record(std::uint32_t apb, const std::uint8_t* data, std::uint32_t num) {
    const std::uint32_t slave = 0x1E;
    std::memcpy(bytes.data() + 0, &slave, 4);
    std::memcpy(bytes.data() + 4, &apb, 4);
    // Copies the pointer itself, eight bytes of it, not the data it points to. The caller's data
    // must therefore outlive the invoke, and a null pointer can be packed without being read.
    std::memcpy(bytes.data() + 8, &data, 8);
    std::memcpy(bytes.data() + 16, &num, 4);
  }
};

// The answer comes back in the same record that carried the request, from offset 8. It is copied
// out only on success, so after a failure `out` keeps what it held; it must have room for `num`
// bytes. Callers interested in the status alone leave it out.
int invoke_read(OniDeviceHandle device, std::uint32_t apb, std::uint32_t num, std::uint8_t* out = nullptr) {
  read_record record(apb, num);
  const auto status = oniDeviceInvoke(device, register_read, record.bytes.data(), 276);
  if (out != nullptr && status == ONI_STATUS_OK) std::memcpy(out, record.bytes.data() + 8, num);
  return status;
}

// The record points at the parameter `value`, which lives until the invoke has returned. The bytes
// go out in host order, so on a little-endian host 0xCAFE is sent as FE CA 00 00.
int invoke_write_u32(OniDeviceHandle device, std::uint32_t apb, std::uint32_t value) {
  write_record record(apb, reinterpret_cast<const std::uint8_t*>(&value), 4);
  return oniDeviceInvoke(device, register_write, record.bytes.data(), 24);
}

using plugin_test = sim::oni::testing::plugin_fixture;

TEST_F(plugin_test, lists_every_plugged_module_with_its_ids) {
  OniDeviceInfo* list = nullptr;
  int count = 0;
  ASSERT_EQ(oniGetDeviceList(&list, &count), ONI_STATUS_OK);
  // The entries are copied because the list belongs to OpenNI2 and is gone after the release.
  std::vector<OniDeviceInfo> infos(list, list + count);
  oniReleaseDeviceList(list);
  ASSERT_EQ(infos.size(), 2u);
  // The order of the list is not part of the check, so the entries are matched by URI first.
  const auto& first = infos[0].uri == tq720a ? infos[0] : infos[1];
  const auto& second = infos[0].uri == tq720a ? infos[1] : infos[0];
  EXPECT_EQ(first.uri, tq720a);
  EXPECT_STREQ(first.vendor, "sim");
  EXPECT_STREQ(first.name, "tq720a");
  EXPECT_EQ(first.usbVendorId, 0x7E2B);
  EXPECT_EQ(first.usbProductId, 0x0C57);
  EXPECT_EQ(second.uri, tq280);
  EXPECT_EQ(second.usbVendorId, 0x1111);
  EXPECT_EQ(second.usbProductId, 0x2222);
}

// Plugs and unplugs after start arrive on the plug-in's own thread, in order.
TEST_F(plugin_test, hot_plug_is_raised_from_the_event_thread) {
  // Written by the thread that raises the callbacks and read by the test, hence the mutex. Each
  // event is stored with the id of the thread that delivered it.
  struct heard_events {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<char, std::string>> events;
    std::vector<std::thread::id> threads;
    void add(char what, const char* uri) {
      std::lock_guard lock(mutex);
      events.emplace_back(what, uri);
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    }
  } heard;
  OniDeviceCallbacks callbacks{};
  callbacks.deviceConnected = [](const OniDeviceInfo* info, void* cookie) {
    static_cast<heard_events*>(cookie)->add('+', info->uri);
  };
  callbacks.deviceDisconnected = [](const OniDeviceInfo* info, void* cookie) {
    static_cast<heard_events*>(cookie)->add('-', info->uri);
  };
  OniCallbackHandle handle = nullptr;
  ASSERT_EQ(oniRegisterDeviceCallbacks(&callbacks, &heard, &handle), ONI_STATUS_OK);

  const auto third = sim::rack::instance().plug("tq590a");
  sim::rack::instance().unplug(third);
  {
    // The predicate is checked before waiting, so events that arrived earlier are not missed. Ten
    // seconds is only the limit for a failing run.
    std::unique_lock lock(heard.mutex);
    ASSERT_TRUE(heard.cv.wait_for(lock, std::chrono::seconds(10), [&] { return heard.events.size() == 2; }));
  }
  // Unregistering comes before the checks below, which read the vectors without taking the mutex.
  oniUnregisterDeviceCallbacks(handle);
  const std::vector<std::pair<char, std::string>> expected{{'+', third}, {'-', third}};
  EXPECT_EQ(heard.events, expected);
  for (const auto& id : heard.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(plugin_test, invoke_answers_the_module_or_refuses_malformed_commands) {
  open(tq720a);
  auto module = sim::rack::instance().find(tq720a);
  EXPECT_TRUE(oniDeviceIsCommandSupported(device, register_read));
  EXPECT_TRUE(oniDeviceIsCommandSupported(device, register_write));
  EXPECT_FALSE(oniDeviceIsCommandSupported(device, 0x20000003));

  // The bus is selected first, but a read through its window still answers 1, the value of
  // ONI_STATUS_ERROR, until bits 10 and 11 of the power register are set. The same read then
  // returns the two bytes 'R' and 'B'.
  EXPECT_EQ(invoke_write_u32(device, sim::bridge::select_bus0, 0x250), ONI_STATUS_OK);
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 2), 1) << "power-gated";
  invoke_write_u32(device, sim::bridge::power_register, (1u << 10) | (1u << 11));
  std::array<std::uint8_t, 2> magic{};
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 2, magic.data()), ONI_STATUS_OK);
  EXPECT_EQ(magic, (std::array<std::uint8_t, 2>{'R', 'B'}));

  // Makes the next transfer time out. The fault is used up by it: the 256-byte read further down
  // succeeds without anything being cleared.
  module->add_fault(sim::transfer_fault::kth_transfer(1, sim::status_timeout));
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 2), ONI_STATUS_TIME_OUT);

  // One well-formed read record serves the next four calls, so each refusal comes from what that
  // call changes: the command id, a size one byte short, a null buffer, or a read-sized record
  // sent as a write.
  read_record read(sim::bridge::window_bus0, 2);
  EXPECT_EQ(oniDeviceInvoke(device, 0x20000003, read.bytes.data(), 276), ONI_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(oniDeviceInvoke(device, register_read, read.bytes.data(), 275), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(oniDeviceInvoke(device, register_read, nullptr, 276), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(oniDeviceInvoke(device, register_write, read.bytes.data(), 276), ONI_STATUS_BAD_PARAMETER);
  // Counts from 1 to 256 fit the record's answer area: 0 and 257 are refused, 256 is the last one
  // accepted.
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 0), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 257), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(invoke_read(device, sim::bridge::window_bus0, 256), ONI_STATUS_OK);
  // The record itself is valid here, with the right size and a count of 4; only the data pointer
  // inside it is null.
  write_record null_bytes(0x100, nullptr, 4);
  EXPECT_EQ(oniDeviceInvoke(device, register_write, null_bytes.bytes.data(), 24), ONI_STATUS_BAD_PARAMETER);
}

TEST_F(plugin_test, driver_version_property) {
  open(tq720a);
  OniVersion version{};
  int size = sizeof(version);
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
  EXPECT_EQ((std::array{version.major, version.minor, version.maintenance, version.build}),
            (std::array{2, 3, 2, 0}));
  // The version is changed while the device is open, and the next query has to show it, so a value
  // remembered from opening would fail here.
  sim::rack::instance().find(tq720a)->set_version({3, 1, 4, 1});
  ASSERT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.build, 1);
  // OniVersion is four ints, 16 bytes, so a buffer of 8 cannot hold it.
  int small = 8;
  EXPECT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &small),
            ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(oniDeviceGetProperty(device, 2, &version, &size), ONI_STATUS_NOT_SUPPORTED);
}

TEST_F(plugin_test, driver_version_property_fails_while_the_module_is_told_to) {
  open(tq720a);
  const auto module = sim::rack::instance().find(tq720a);
  OniVersion version{};
  int size = sizeof(version);
  // The failure is switched on and off with the device left open; the second query shows that it
  // leaves nothing behind.
  module->set_version_failure(true);
  EXPECT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_ERROR);
  module->set_version_failure(false);
  EXPECT_EQ(oniDeviceGetProperty(device, ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size), ONI_STATUS_OK);
}

TEST_F(plugin_test, one_color_sensor_with_the_native_mode_and_receive_mode_round_trip) {
  open(tq280);
  const auto* info = oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->numSupportedVideoModes, 1);
  EXPECT_EQ(info->pSupportedVideoModes[0].pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
  EXPECT_EQ(info->pSupportedVideoModes[0].resolutionX, 320);
  EXPECT_EQ(info->pSupportedVideoModes[0].resolutionY, 240);
  EXPECT_EQ(info->pSupportedVideoModes[0].fps, 30);
  EXPECT_EQ(oniDeviceGetSensorInfo(device, ONI_SENSOR_DEPTH), nullptr);

  OniStreamHandle depth = nullptr;
  EXPECT_NE(oniDeviceCreateStream(device, ONI_SENSOR_DEPTH, &depth), ONI_STATUS_OK);
  OniStreamHandle stream = nullptr;
  ASSERT_EQ(oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &stream), ONI_STATUS_OK);
  // A new stream starts in mode 0. Mode 3 is accepted and 4 is the first value refused.
  int mode = 0;
  int size = sizeof(mode);
  EXPECT_EQ(oniStreamGetProperty(stream, receive_frame_mode, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 0);
  mode = 3;
  EXPECT_EQ(oniStreamSetProperty(stream, receive_frame_mode, &mode, sizeof(mode)), ONI_STATUS_OK);
  // Cleared so that the 3 expected below can only come from the stream and not from the variable's
  // old content.
  mode = 0;
  EXPECT_EQ(oniStreamGetProperty(stream, receive_frame_mode, &mode, &size), ONI_STATUS_OK);
  EXPECT_EQ(mode, 3);
  mode = 4;
  EXPECT_EQ(oniStreamSetProperty(stream, receive_frame_mode, &mode, sizeof(mode)), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(oniStreamSetProperty(stream, receive_frame_mode, &mode, 2), ONI_STATUS_BAD_PARAMETER);
  oniStreamDestroy(stream);
}

TEST_F(plugin_test, opens_of_one_uri_share_the_module_state) {
  open(tq720a);
  OniDeviceHandle second = nullptr;
  ASSERT_EQ(oniDeviceOpen(tq720a.c_str(), &second), ONI_STATUS_OK);
  EXPECT_EQ(invoke_write_u32(device, 0x100, 0xCAFE), ONI_STATUS_OK);
  std::array<std::uint8_t, 2> read_back{};
  EXPECT_EQ(invoke_read(second, 0x100, 2, read_back.data()), ONI_STATUS_OK);
  // The register's low byte comes first: 0xCAFE written through one handle reads as FE, CA through
  // the other.
  EXPECT_EQ(read_back, (std::array<std::uint8_t, 2>{0xFE, 0xCA}));
  EXPECT_EQ(sim::rack::instance().find(tq720a)->bridge_register(0x100), 0xCAFEu);
  oniDeviceClose(second);
  EXPECT_EQ(invoke_read(device, 0x100, 2), ONI_STATUS_OK) << "the first handle stays usable";
}

TEST_F(plugin_test, unknown_uri_fails_to_open_and_unplugged_module_answers_1) {
  OniDeviceHandle other = nullptr;
  EXPECT_NE(oniDeviceOpen("sim-module://tq720a/999999", &other), ONI_STATUS_OK);
  open(tq720a);
  sim::rack::instance().unplug(tq720a);
  // The handle outlives the module: after the unplug, reads and writes fail with an error status,
  // and the fixture still closes the handle in TearDown.
  EXPECT_EQ(invoke_read(device, 0x100, 4), ONI_STATUS_ERROR);
  EXPECT_EQ(invoke_write_u32(device, 0x100, 1), ONI_STATUS_ERROR);
}

}  // namespace
