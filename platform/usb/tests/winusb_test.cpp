/*
 * Calls the WinUsb functions on simulated boards and checks both sides: the return value, count
 * and last error the caller sees, and what reached the device or the journal. Each test plugs a
 * test_device, opens a winusb_session on its path and works through the session's handle. The
 * session is declared after the board, so it closes first, except where a test unplugs the board
 * under it on purpose. GetLastError has to be read straight after the failing call, before another
 * call can replace the value.
 */
#include "winusb_test.h"

#include <thread>

#include "tq/usb/sim_bus.h"

namespace {

using namespace tq::win32;
using namespace tq::usb;
using tq::usb::testing::plugged;
using tq::usb::testing::test_device;
using tq::usb::testing::winusb_session;

// Counts SET_CONFIGURATION requests, number 0x09. One is sent each time a device is claimed, so
// the count shows how many claims were made.
std::size_t configurations(const std::string& path) {
  return sim_bus::instance().journal().control_requests(0x09, path).size();
}

TEST(winusb, descriptors_speed_and_pipes) {
  struct speed_case {
    usb_speed speed;
    UCHAR expected;
  };
  // WinUSB's speed values end at HighSpeed, so a SuperSpeed device is reported as that.
  for (const auto& c : {speed_case{usb_speed::low, LowSpeed}, speed_case{usb_speed::full, FullSpeed},
                        speed_case{usb_speed::high, HighSpeed}, speed_case{usb_speed::super, HighSpeed}}) {
    // Board and session live for one pass of the loop, which lets the next pass plug the same
    // serial "S" again.
    plugged kite(std::make_shared<test_device>(0x01B1, "S", c.speed));
    winusb_session s(kite.path());
    UCHAR speed = 0;
    // Goes in as the size of the buffer and comes back as the number of bytes written, here 1.
    ULONG length = sizeof speed;
    ASSERT_TRUE(WinUsb_QueryDeviceInformation(s.usb, DEVICE_SPEED, &length, &speed));
    EXPECT_EQ(speed, c.expected);
    EXPECT_EQ(length, 1u);
  }
  plugged kite(std::make_shared<test_device>());
  winusb_session s(kite.path());
  USB_INTERFACE_DESCRIPTOR interface {};
  ASSERT_TRUE(WinUsb_QueryInterfaceSettings(s.usb, 0, &interface));
  EXPECT_EQ(interface.bNumEndpoints, 3);
  // The device has only setting 0. ERROR_NO_MORE_ITEMS is how callers that count upwards learn
  // where to stop, and the pipe query below ends the same way at index 3.
  EXPECT_FALSE(WinUsb_QueryInterfaceSettings(s.usb, 1, &interface));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  WINUSB_PIPE_INFORMATION pipe{};
  ASSERT_TRUE(WinUsb_QueryPipe(s.usb, 0, 0, &pipe));
  EXPECT_EQ(pipe.PipeType, UsbdPipeTypeBulk);
  EXPECT_EQ(pipe.PipeId, 0x81);
  EXPECT_EQ(pipe.MaximumPacketSize, 512);
  ASSERT_TRUE(WinUsb_QueryPipe(s.usb, 0, 2, &pipe));
  EXPECT_EQ(pipe.PipeType, UsbdPipeTypeInterrupt);
  EXPECT_FALSE(WinUsb_QueryPipe(s.usb, 0, 3, &pipe));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(winusb_product_version(), "sim");
}

TEST(winusb, control_bulk_and_pipe_reset) {
  auto device = std::make_shared<test_device>();
  plugged kite(device);
  winusb_session s(kite.path());
  UCHAR reply[64] = {};
  ULONG done = 0;
  ASSERT_TRUE(WinUsb_ControlTransfer(s.usb, {0xC0, 1, 0, 0, 64}, reply, sizeof reply, &done, nullptr));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "abcd");
  UCHAR out[3] = {7, 8, 9};
  ASSERT_TRUE(WinUsb_ControlTransfer(s.usb, {0x40, 2, 0, 0, 3}, out, sizeof out, &done, nullptr));
  EXPECT_EQ(device->written(), (std::vector<std::uint8_t>{7, 8, 9}));
  // Request 3 stalls, and a stall reaches the caller as ERROR_GEN_FAILURE.
  EXPECT_FALSE(WinUsb_ControlTransfer(s.usb, {0xC0, 3, 0, 0, 4}, reply, sizeof reply, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

  // Sends two of the three bytes, so the next check can tell this write from the control data
  // stored before it.
  ASSERT_TRUE(WinUsb_WritePipe(s.usb, 0x02, out, 2, &done, nullptr));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(device->written(), (std::vector<std::uint8_t>{7, 8}));
  device->push(std::vector<std::uint8_t>(10, 0x5A));
  UCHAR in[512];
  ASSERT_TRUE(WinUsb_ReadPipe(s.usb, 0x81, in, sizeof in, &done, nullptr));
  EXPECT_EQ(done, 10u);                                                       // a short read gives its count
  EXPECT_FALSE(WinUsb_ReadPipe(s.usb, 0x02, in, sizeof in, &done, nullptr));  // an OUT pipe
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(WinUsb_ResetPipe(s.usb, 0x81));
  EXPECT_EQ(device->resets(), 1);
  EXPECT_EQ(sim_bus::instance().journal().count(journal_kind::pipe_reset, kite.path()), 1u);
}

TEST(winusb, policies_overlapped_and_bad_handles) {
  plugged kite(std::make_shared<test_device>());
  winusb_session s(kite.path());
  UCHAR off = 0;
  EXPECT_TRUE(WinUsb_SetPowerPolicy(s.usb, AUTO_SUSPEND, sizeof off, &off));
  EXPECT_TRUE(WinUsb_SetPipePolicy(s.usb, 0x81, RAW_IO, sizeof off, &off));
  ULONG ms = 5;
  // The time-out is a ULONG of 4 bytes, so a length of 2 is refused even though the pipe exists.
  // The next call has the right length but names an endpoint the device lacks.
  EXPECT_FALSE(WinUsb_SetPipePolicy(s.usb, 0x81, PIPE_TRANSFER_TIMEOUT, 2, &ms));
  EXPECT_FALSE(WinUsb_SetPipePolicy(s.usb, 0x77, PIPE_TRANSFER_TIMEOUT, sizeof ms, &ms));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  OVERLAPPED overlapped{};
  UCHAR buffer[8];
  ULONG done = 99;
  // No data has been pushed, so the error shows that an overlapped read is refused at once and not
  // started.
  EXPECT_FALSE(WinUsb_ReadPipe(s.usb, 0x81, buffer, sizeof buffer, &done, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(WinUsb_WritePipe(s.usb, 0x02, buffer, sizeof buffer, &done, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(WinUsb_ControlTransfer(s.usb, {0xC0, 1, 0, 0, 4}, buffer, 4, &done, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  // A value that WinUsb_Initialize never returned. The calls must recognize it as unknown without
  // following the pointer.
  WINUSB_INTERFACE_HANDLE bogus = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(0x1234);
  EXPECT_FALSE(WinUsb_ReadPipe(bogus, 0x81, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WinUsb_Free(bogus));
  WINUSB_INTERFACE_HANDLE none = nullptr;
  EXPECT_FALSE(WinUsb_Initialize(INVALID_HANDLE_VALUE, &none));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A valid handle of another kind, unlike INVALID_HANDLE_VALUE above.
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(WinUsb_Initialize(event, &none));  // not a WinUSB file
  CloseHandle(event);
}

TEST(winusb, the_pipe_time_out_and_none) {
  // At this scale the 3000 ms time-out takes about 0.3 ms of real time, and the sleep of 100 s
  // about 10 ms.
  tq::clock::scoped_scale fast(1e-4);
  auto device = std::make_shared<test_device>();
  plugged kite(device);
  winusb_session s(kite.path());
  UCHAR in[512];
  ULONG done = 0;
  s.set_timeout(0x81, 3000);
  const auto start = tq::clock::now();
  EXPECT_FALSE(WinUsb_ReadPipe(s.usb, 0x81, in, sizeof in, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(3000));
  // 0: no time-out; the read waits for data however long it takes.
  s.set_timeout(0x81, 0);
  // Pushes while the main thread is blocked in the read below. The checks up to join() must be
  // EXPECT: an ASSERT would return from the test with the thread still joinable, and that ends the
  // program.
  std::thread late([&] {
    tq::clock::sleep_for(std::chrono::seconds(100));
    device->push({1, 2, 3});
  });
  EXPECT_TRUE(WinUsb_ReadPipe(s.usb, 0x81, in, sizeof in, &done, nullptr));
  EXPECT_EQ(done, 3u);
  late.join();
  // The control pipe NAKs until its default 5 s.
  UCHAR reply[4];
  EXPECT_FALSE(WinUsb_ControlTransfer(s.usb, {0xC0, 4, 0, 0, 4}, reply, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
}

TEST(winusb, stall_and_unplug) {
  auto device = std::make_shared<test_device>();
  // Held in an optional so that the board can be unplugged while the session stays open, and built
  // in place because `plugged` cannot be copied.
  std::optional<plugged> kite(std::in_place, device);
  winusb_session s(kite->path());
  // Used up by the first read, so the errors after the unplug come from the missing device and not
  // from this fault.
  sim_bus::instance().faults().add(
      {.match = {.device = kite->path(), .kind = transfer_kind::bulk_in}, .action = fault_action::stall});
  UCHAR in[64];
  ULONG done = 0;
  EXPECT_FALSE(WinUsb_ReadPipe(s.usb, 0x81, in, sizeof in, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  kite.reset();
  // The session's handle is still known after the unplug, so the error is
  // ERROR_DEVICE_NOT_CONNECTED and not ERROR_INVALID_HANDLE.
  EXPECT_FALSE(WinUsb_ReadPipe(s.usb, 0x81, in, sizeof in, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(WinUsb_ControlTransfer(s.usb, {0xC0, 1, 0, 0, 4}, in, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(WinUsb_ResetPipe(s.usb, 0x81));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST(winusb, files_of_one_device_share_one_claim) {
  plugged kite(std::make_shared<test_device>());
  // The journal is shared by all tests and may already hold requests for this path, so the checks
  // compare with a starting count.
  const auto before = configurations(kite.path());
  {
    winusb_session first(kite.path());
    winusb_session second(kite.path());
    // Two open sessions, but the device was configured once: the second one joined the claim of
    // the first.
    EXPECT_EQ(configurations(kite.path()), before + 1);
    UCHAR reply[4];
    ULONG done = 0;
    EXPECT_TRUE(WinUsb_ControlTransfer(second.usb, {0xC0, 1, 0, 0, 4}, reply, 4, &done, nullptr));
  }
  winusb_session again(kite.path());  // the claim went with the last file
  // Opening again after both sessions closed had to claim the device anew, which adds the second
  // request.
  EXPECT_EQ(configurations(kite.path()), before + 2);
}

}  // namespace
