// Start, stop and close loops of the VKR210 through the real OpenNI2 while
// other threads call properties, register commands and an icf load that the
// running capture refuses: for the thread sanitizer.

#include <atomic>
#include <thread>

#include "oni_fixture.h"

namespace vkr::testing {
namespace {

using thread_test = oni_fixture;

// Calls the device and its stream until told to stop; counts what it did.
class busy_caller {
 public:
  busy_caller(OniDeviceHandle device, OniStreamHandle stream) : thread_([this, device, stream] { run(device, stream); }) {}
  ~busy_caller() {
    done_ = true;
    thread_.join();
  }
  int refused_loads() const { return refusedLoads_; }

 private:
  void run(OniDeviceHandle device, OniStreamHandle stream) {
    RegisterReadParam read{};
    read.slaveAddr = 16;
    read.apbAddr = 0x10204;
    read.num = 2;
    read.timeout = 1000;
    const char* icf = "VKR210/VKR210_640x480_GRAY16.icf";
    while (!done_) {
      oniDeviceInvoke(device, REGISTER_READ, &read, sizeof(read));
      std::uint32_t mode = 0;
      int size = sizeof(mode);
      oniStreamGetProperty(stream, STREAM_PROPERTY_RECEIVE_FRAME_MODE, &mode, &size);
      std::int32_t speed = 0;
      size = sizeof(speed);
      oniDeviceGetProperty(device, DEVICE_PROPERTY_USB_SPEED, &speed, &size);
      if (oniDeviceSetProperty(device, DEVICE_PROPERTY_LOAD_CONFIG_FILE, &icf, sizeof(icf)) == ONI_STATUS_OUT_OF_FLOW) {
        ++refusedLoads_;
      }
    }
  }

  std::atomic<bool> done_{false};
  std::atomic<int> refusedLoads_{0};
  std::thread thread_;
};

TEST_F(thread_test, start_stop_and_close_loops_with_calls_from_another_thread) {
  auto board = plug();
  ASSERT_NO_FATAL_FAILURE(StartOpenNI());
  const std::string uri = paths.back();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(oniDeviceOpen(uri.c_str(), &device), ONI_STATUS_OK) << extended_error();
    ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    for (std::uint32_t mode : {2u, 0u}) {
      ASSERT_EQ(set_receive_mode(mode), ONI_STATUS_OK);
      ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
      {
        busy_caller caller(device, stream);
        for (int i = 0; i < 5; ++i) {
          OniFrame* frame = read_frame();
          ASSERT_NE(frame, nullptr);
          oniFrameRelease(frame);
        }
      }
      oniStreamStop(stream);
    }
    // Destroyed while capturing: OpenNI2 stops it, then the device closes.
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    oniStreamDestroy(stream);
    stream = nullptr;
    oniDeviceClose(device);
    device = nullptr;
  }
}

}  // namespace
}  // namespace vkr::testing
