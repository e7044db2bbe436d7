#include <atomic>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "tq/win32/handles.h"

// Streaming control from one thread while a second reads registers, a
// third cancels everything on the first's handle, and the board is
// unplugged and plugged again: every call returns, nothing races (tsan),
// nothing is used after it is freed (asan).
namespace devpipe_test {
namespace {

using namespace tq::win32;

class driver_stress : public driver_test {};

TEST_P(driver_stress, StreamingCancelI2cAndReplugAtOnce) {
  const std::uint32_t slave = GetParam().board->board_slave;
  std::atomic<bool> done{false};
  std::atomic<HANDLE> shared_file{file_};
  std::thread i2c([&] {
    HANDLE own = open_device(path_);
    while (!done) {
      DEVPIPE_I2C_READ_PARAMS read{};
      read.length = 4;
      read.device_address = slave;
      read.register_address = 0x40C00;
      const DWORD error = device_ioctl(own, DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error;
      if (error == ERROR_BAD_COMMAND || error == ERROR_INVALID_HANDLE) {
        // The board left (and may be back): a new file on its path.
        CloseHandle(own);
        own = open_device(path_);
      }
    }
    CloseHandle(own);
  });
  std::thread canceller([&] {
    while (!done) CancelIoEx(shared_file.load(), nullptr);
  });
  std::vector<std::vector<std::uint8_t>> buffers(3, std::vector<std::uint8_t>(2032));
  for (int round = 0; round < 30; ++round) {
    if (round % 10 == 9) {
      unplug_and_wait(path_, GetParam().guid);
      EXPECT_EQ(plug_and_wait(board_, GetParam().guid), path_);
    }
    HANDLE file = open_device(path_);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE previous = shared_file.exchange(file);
    CloseHandle(previous);
    file_ = file;
    open_stream(2032, 1024);
    for (auto& buffer : buffers) post(buffer.data());
    simple(DEVPIPE_IOCTL_START_CAPTURE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DEVPIPE_FRAME_DATA data{};
    DeviceIoControl(file, DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data, nullptr, &overlapped);
    if (round % 2 == 0) simple(DEVPIPE_IOCTL_STOP_CAPTURE);
    simple(DEVPIPE_IOCTL_CLOSE);
    DWORD transferred = 0;
    GetOverlappedResult(file, &overlapped, &transferred, TRUE);
    CloseHandle(overlapped.hEvent);
  }
  done = true;
  i2c.join();
  canceller.join();
}

INSTANTIATE_TEST_SUITE_P(builds, driver_stress, ::testing::ValuesIn(driver_builds()), name_of);

}  // namespace
}  // namespace devpipe_test
