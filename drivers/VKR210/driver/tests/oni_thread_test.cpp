// Start, stop and close loops of the VKR210 through the real OpenNI2 while
// other threads call properties, register commands and an icf load that the
// running capture refuses; a shutdown with the stream capturing and a stop
// from the new-frame callback: for the thread sanitizer.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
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

// Runs `body` in a fresh process of this program. libOpenNI2 probes every
// thread that ever called it when a new one calls in, and crashes on one
// that ended (as the callers of the test above); a fresh process has none.
// A hang ends at the alarm, as a failure of its own row.
void in_a_fresh_process(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(300);
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// An application may shut OpenNI2 down with the stream still capturing:
// the capture thread ends and lets the board go, so the next session opens
// it and streams.
TEST_F(thread_test, shutdown_with_a_stream_capturing_lets_the_board_go) {
  in_a_fresh_process([this] {
    ASSERT_NO_FATAL_FAILURE(open_one());
    const std::string uri = paths.back();
    for (int session = 0; session < 2; ++session) {
      if (session > 0) {
        ASSERT_NO_FATAL_FAILURE(StartOpenNI());
        ASSERT_EQ(oniDeviceOpen(uri.c_str(), &device), ONI_STATUS_OK) << extended_error();
      }
      ASSERT_NO_FATAL_FAILURE(stream_first_frame());
      oniShutdown();
    }
  });
}

// A new-frame callback that stops its own stream, once.
struct stopping_callback {
  std::atomic<bool> stopping{false};
  std::promise<void> stopped;

  static void on_frame(OniStreamHandle stream, void* cookie) {
    auto& self = *static_cast<stopping_callback*>(cookie);
    if (self.stopping.exchange(true)) return;
    oniStreamStop(stream);
    self.stopped.set_value();
  }
};

// OpenNI2 calls a new-frame callback while the capture thread delivers the
// next frames; a stop from inside it ends the capture and the stream starts
// again afterwards.
TEST_F(thread_test, a_stop_from_the_new_frame_callback_ends_the_capture) {
  in_a_fresh_process([this] {
    ASSERT_NO_FATAL_FAILURE(open_one());
    ASSERT_EQ(load_icf("VKR210/VKR210_640x480_GRAY16.icf"), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
    stopping_callback callback;
    OniCallbackHandle handle = nullptr;
    ASSERT_EQ(oniStreamRegisterNewFrameCallback(stream, stopping_callback::on_frame, &callback, &handle),
              ONI_STATUS_OK);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    callback.stopped.get_future().wait();
    oniStreamUnregisterNewFrameCallback(stream, handle);
    ASSERT_EQ(oniStreamStart(stream), ONI_STATUS_OK) << extended_error();
    OniFrame* frame = read_frame();
    ASSERT_NE(frame, nullptr);
    oniFrameRelease(frame);
    oniStreamStop(stream);
  });
}

}  // namespace
}  // namespace vkr::testing
