// The VKR610 and its module end to end through the MPSoC driver, as a whole
// program sees them with TQ_SIM=vkr610:tq720a: device interface, device
// file, I2C_WRITE and I2C_READ on the board slave, frames streamed into
// posted buffers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"
#include "module_parts.h"
#include "sim/host_commands.h"
#include "sim/mode_table.h"
#include "sim/rack.h"
#include "sim/tq_sim_boards.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"

namespace sim {
namespace {

namespace w = tq::win32;

constexpr std::uint32_t board_slave = 30;
// Given to the driver on open; the frame buffers below are sized so that they are not a multiple
// of it.
constexpr std::uint32_t transfer_length = 65536;

// Returns the device path of interface 0 of the MPSoC class, or an empty string if none is present
// or its detail can't be read. The device set is destroyed on either path, so the path is copied
// out first.
std::string first_mpsoc_path() {
  const w::GUID guid = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT;
  const auto set = w::SetupDiGetClassDevsA(&guid, nullptr, nullptr, w::DIGCF_PRESENT | w::DIGCF_DEVICEINTERFACE);
  w::SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  std::string path;
  if (w::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)) {
    w::DWORD size = 0;
    // With no buffer this call only reports the size needed. It returns false by design, so its
    // result is not checked.
    w::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    std::vector<char> detail(size);
    auto* record = reinterpret_cast<w::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail.data());
    // Windows wants the size of the fixed structure here, not that of the whole buffer with its
    // path.
    record->cbSize = sizeof(w::SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (w::SetupDiGetDeviceInterfaceDetailA(set, &data, record, size, nullptr, nullptr)) path = record->DevicePath;
  }
  w::SetupDiDestroyDeviceInfoList(set);
  return path;
}

// The driver's register port on one open device file: I2C_WRITE and
// I2C_READ on the board slave; a failure keeps its Win32 error.
class driver_port {
 public:
  // The handle is borrowed: the test closes it itself, after the last register access.
  explicit driver_port(w::HANDLE file) : file_(file) {}

  // The register address goes out as four bytes, highest first: 0x23000000 becomes 0x23, 0, 0, 0.
  // read passes it as one integer instead. The data must fit params.data.
  bool write(std::uint32_t address, std::span<const std::uint8_t> data) {
    DEVPIPE_I2C_WRITE_PARAMS params{};
    params.length = static_cast<std::uint32_t>(data.size());
    params.device_address = board_slave;
    for (int i = 0; i < 4; ++i) params.register_address[i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
    std::memcpy(params.data, data.data(), data.size());
    w::DWORD returned = 0;
    return check(
        w::DeviceIoControl(file_, DEVPIPE_IOCTL_I2C_WRITE, &params, sizeof params, nullptr, 0, &returned, nullptr));
  }
  bool read(std::uint32_t address, std::span<std::uint8_t> out) {
    DEVPIPE_I2C_READ_PARAMS params{};
    params.length = static_cast<std::uint32_t>(out.size());
    params.device_address = board_slave;
    params.register_address = address;
    params.timeout_ms = 1000;
    w::DWORD returned = 0;
    // One record serves as input and output, so the bytes read come back in params.data. On
    // failure `out` stays as it was.
    if (!check(w::DeviceIoControl(file_, DEVPIPE_IOCTL_I2C_READ, &params, sizeof params, &params, sizeof params,
                                  &returned, nullptr))) {
      return false;
    }
    std::memcpy(out.data(), params.data, out.size());
    return true;
  }
  w::DWORD last_error() const { return last_error_; }

  // Lets the host command helpers run over this driver. The callbacks capture `this`, so the
  // driver_port must outlive the port it returns.
  host::register_port as_port(const module& m) {
    return {[this](std::uint32_t apb, std::span<std::uint8_t> out) { return read(apb, out); },
            [this](std::uint32_t apb, std::span<const std::uint8_t> data) { return write(apb, data); }, &m.family(),
            m.sensor_slave()};
  }

 private:
  bool check(w::BOOL ok) {
    // The error is fetched straight after the call, before another call can replace it; a success
    // resets it to 0.
    last_error_ = ok ? 0 : w::GetLastError();
    return ok != 0;
  }
  w::HANDLE file_;
  w::DWORD last_error_ = 0;
};

// Record is deduced from both pointers, so a caller without a record passes a typed null and size
// 0; a bare nullptr would not compile.
template <class Record>
w::BOOL control(w::HANDLE file, w::DWORD code, Record* in, w::DWORD in_size, Record* out, w::DWORD out_size) {
  w::DWORD returned = 0;
  return w::DeviceIoControl(file, code, in, in_size, out, out_size, &returned, nullptr);
}

class vkr610_driver_test : public ::testing::Test {
 protected:
  tq::clock::scoped_scale fast_clock_{0.01};
};

TEST_F(vkr610_driver_test, module_powered_started_and_streamed_through_the_driver) {
  // The board comes from the environment, not from the test body, so any other value ends the test
  // here.
  const char* tq_sim = std::getenv("TQ_SIM");
  ASSERT_TRUE(tq_sim != nullptr && std::string(tq_sim) == "vkr610:tq720a") << "run with TQ_SIM=vkr610:tq720a";
  const auto path = first_mpsoc_path();
  ASSERT_FALSE(path.empty()) << "the VKR610 has no device interface";
  const auto boards = tq_sim_boards();
  ASSERT_EQ(boards.size(), 1u);
  const auto board = std::dynamic_pointer_cast<vkr_board>(boards.front());
  ASSERT_NE(board, nullptr);
  const auto carried = board->carried_module();
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(rack::instance().modules().empty()) << "the carried module is in no rack, so no OpenNI2 listing";

  const auto file = w::CreateFileA(path.c_str(), w::GENERIC_READ | w::GENERIC_WRITE, 0, nullptr, w::OPEN_EXISTING,
                                   w::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, w::INVALID_HANDLE_VALUE);
  driver_port driver(file);
  std::vector<std::uint8_t> byte(1);

  // Power-gated and unacknowledged accesses fail as the device failing.
  EXPECT_FALSE(driver.read(bridge::window_bus0, byte));
  // 1117 is ERROR_IO_DEVICE.
  EXPECT_EQ(driver.last_error(), 1117u);
  EXPECT_FALSE(driver.write(0x23000000, byte));
  EXPECT_EQ(driver.last_error(), 1117u);

  std::vector<std::uint8_t> version(2);
  ASSERT_TRUE(driver.read(0x83FF0000, version));
  EXPECT_EQ(version, (std::vector<std::uint8_t>{0x02, 0x01}));
  auto port = driver.as_port(*carried);
  ASSERT_TRUE(host::power_up(port));
  const std::vector<std::uint8_t> select_eeprom{0x50, 0x02, 0, 0};
  ASSERT_TRUE(driver.write(bridge::select_bus0, select_eeprom));
  // The same window read failed above; it works now that the module has power and the EEPROM is
  // selected.
  ASSERT_TRUE(driver.read(bridge::window_bus0, byte));
  EXPECT_EQ(byte[0], find_image(carried->image_name())->roms[0].bytes[0]);

  // Buffers for frames of the mode's part, with the escape reserved.
  const auto& mode = family_modes("tq720a").front();
  // Bytes round up to whole 16-bit words: 5 bytes take 3 words.
  const auto words_per_line = (mode.width * mode.bytes_per_pixel + 1) / 2;
  testing::part_recorder parts(*carried, words_per_line);
  // A blank part: only the length of its layout is used, to size the buffers.
  const std::vector<std::uint16_t> sample(mode.part_bytes() / 2);
  const line_channel channel{sample, static_cast<std::uint32_t>(words_per_line)};
  const auto laid = lay_out_lines({&channel, 1}, 0, {true, 0});
  const auto frame_length = devpipe_frame_length(laid.words.size());
  const auto buffer_size = frame_length + DEVPIPE_ESCAPE_LENGTH;
  // Keeps the test on the case where a buffer ends in a partial transfer: 70000 bytes would be one
  // of 65536 and one of 4464.
  ASSERT_NE(buffer_size % transfer_length, 0u);

  DEVPIPE_OPEN_PARAMS open{buffer_size, transfer_length, 6, {}};
  ASSERT_TRUE(control(file, DEVPIPE_IOCTL_OPEN, &open, sizeof open, static_cast<DEVPIPE_OPEN_PARAMS*>(nullptr), 0));
  std::vector<std::vector<std::uint8_t>> buffers(4, std::vector<std::uint8_t>(buffer_size));
  const auto post = [&](std::vector<std::uint8_t>& buffer) {
    // The driver is handed the buffer's address as a 64-bit value, so the vectors must keep their
    // storage until the pipe is closed.
    std::uint64_t address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return control(file, DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address, static_cast<std::uint64_t*>(nullptr),
                   0);
  };
  // Buffers are posted before capture starts, so the first frame has somewhere to go.
  for (auto& buffer : buffers) ASSERT_TRUE(post(buffer));
  ASSERT_TRUE(host::start_streaming(port, mode.uid));
  ASSERT_TRUE(control(file, DEVPIPE_IOCTL_START_CAPTURE, static_cast<int*>(nullptr), 0, static_cast<int*>(nullptr), 0));

  // Six frames through four buffers, so each one must be posted again after its check.
  for (int n = 0; n < 6; ++n) {
    DEVPIPE_FRAME_DATA got{};
    ASSERT_TRUE(
        control(file, DEVPIPE_IOCTL_GET_FRAME_DATA, static_cast<DEVPIPE_FRAME_DATA*>(nullptr), 0, &got, sizeof got));
    // The total counts the length on the wire, while the part check below looks at just the
    // frame's own bytes.
    EXPECT_EQ(got.total_bytes, devpipe_wire_length(frame_length, 1024));
    auto* buffer = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(got.user_address));
    EXPECT_TRUE(parts.carries_a_part({buffer, static_cast<std::size_t>(frame_length)}))
        << "frame " << n << " is no part the module produced";
    std::uint64_t address = got.user_address;
    ASSERT_TRUE(control(file, DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address,
                        static_cast<std::uint64_t*>(nullptr), 0));
  }
  // Capture stops before the module does, the reverse of the start. These are EXPECTs so that one
  // failed step does not skip the rest of the shutdown.
  EXPECT_TRUE(control(file, DEVPIPE_IOCTL_STOP_CAPTURE, static_cast<int*>(nullptr), 0, static_cast<int*>(nullptr), 0));
  EXPECT_TRUE(host::stop_streaming(port));
  EXPECT_TRUE(control(file, DEVPIPE_IOCTL_CLOSE, static_cast<int*>(nullptr), 0, static_cast<int*>(nullptr), 0));
  EXPECT_TRUE(w::CloseHandle(file));
}

}  // namespace
}  // namespace sim
