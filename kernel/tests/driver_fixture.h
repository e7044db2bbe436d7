#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devpipe/devpipe_ioctl.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/usb/events.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/guid.h"

// The driver's tests talk to it as the client library does: a board on the
// simulated bus, its interface path, CreateFileA and DeviceIoControl.
namespace devpipe_test {

struct driver_build {
  const char* name;
  const sim::vkr_board_config* board;  // a board of the driver's class that streams the test pattern
  tq::win32::GUID guid;
  bool mpsoc;
};

const std::vector<driver_build>& driver_builds();

struct ioctl_result {
  tq::win32::DWORD error = 0;  // 0 on success
  tq::win32::DWORD returned = 0;
};

std::string name_of(const ::testing::TestParamInfo<driver_build>& info);

// Plugs a board and waits until its devpipe interface is in the registry.
std::string plug_and_wait(const std::shared_ptr<sim::vkr_board>& board, const tq::win32::GUID& guid);
// Unplugs and waits until the interface has left.
void unplug_and_wait(const std::string& path, const tq::win32::GUID& guid);

tq::win32::HANDLE open_device(const std::string& path);
ioctl_result device_ioctl(tq::win32::HANDLE file, std::uint32_t code, const void* in, std::size_t in_size, void* out,
                          std::size_t out_size);

class driver_test : public ::testing::TestWithParam<driver_build> {
 protected:
  void SetUp() override;
  void TearDown() override;

  ioctl_result ioctl(std::uint32_t code, const void* in, std::size_t in_size, void* out, std::size_t out_size) {
    return device_ioctl(file_, code, in, in_size, out, out_size);
  }
  ioctl_result open_stream(std::uint64_t frame_buffer_size, std::uint32_t transfer_length, std::uint8_t reads = 2);
  ioctl_result post(const void* buffer);
  ioctl_result simple(std::uint32_t code) { return ioctl(code, nullptr, 0, nullptr, 0); }
  ioctl_result get_frame(DEVPIPE_FRAME_DATA& data) {
    return ioctl(DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data);
  }
  // bRequest of every vendor request to this board since the test began.
  std::vector<std::uint8_t> requests_sent();

  // Small frames, free-running: tests post, start and fetch at their pace.
  virtual sim::vkr_board_options options();

  tq::clock::scoped_scale fast_clock_{0.001};
  std::shared_ptr<sim::vkr_board> board_;
  std::string path_;
  tq::win32::HANDLE file_ = nullptr;
};

}  // namespace devpipe_test
