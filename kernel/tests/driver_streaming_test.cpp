#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "devpipe/devpipe_frame.h"
#include "driver_fixture.h"
#include "tq/driverhost/host.h"
#include "tq/usb/registry.h"
#include "tq/win32/handles.h"

// The frame path of both driver builds on a free-running simulated board:
// posting, streaming into the posted buffers, handing frames out, pending,
// cancelling, closing and unplugging.
namespace devpipe_test {
namespace {

using namespace tq::win32;

constexpr std::size_t frame_length = 2028;  // 100 x 10 pixels
constexpr std::size_t guard = 16;
constexpr std::uint8_t guard_byte = 0xAB;

// A frame buffer with guard bytes after it that no write may touch.
struct guarded_buffer {
  explicit guarded_buffer(std::size_t size) : size(size), bytes(size + guard, guard_byte) {}
  std::uint8_t* data() { return bytes.data(); }
  bool guard_intact() const {
    for (std::size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != guard_byte) return false;
    }
    return true;
  }
  std::uint64_t address() const { return reinterpret_cast<std::uintptr_t>(bytes.data()); }
  std::size_t size;
  std::vector<std::uint8_t> bytes;
};

// A GET_FRAME_DATA with an OVERLAPPED, as the client library sends it.
struct overlapped_get {
  overlapped_get() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~overlapped_get() { CloseHandle(overlapped.hEvent); }
  BOOL send(HANDLE file) {
    return DeviceIoControl(file, DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data, nullptr, &overlapped);
  }
  // The request's Win32 result once it has completed.
  DWORD wait_result(HANDLE file) {
    DWORD transferred = 0;
    return GetOverlappedResult(file, &overlapped, &transferred, TRUE) ? 0 : GetLastError();
  }
  OVERLAPPED overlapped{};
  DEVPIPE_FRAME_DATA data{};
};

class driver_streaming : public driver_test {
 protected:
  void check_frame(const guarded_buffer& buffer, const DEVPIPE_FRAME_DATA& data, std::uint64_t total) {
    EXPECT_EQ(data.user_address, buffer.address());
    EXPECT_EQ(data.total_bytes, total);
    devpipe_frame_header header;
    std::memcpy(&header, buffer.bytes.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.signature, "QUIL", 4), 0);
    EXPECT_TRUE(buffer.guard_intact());
  }
  std::optional<tq::driverhost::device_view> view() { return tq::driverhost::view_device(path_); }

  // Streams one frame into a buffer of its own and hands it out, leaving
  // the device streaming with no buffer posted: the next GET_FRAME_DATA pends.
  void stream_until_starved(overlapped_get& pended) {
    ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u);
    ASSERT_EQ(post(first_.data()).error, 0u);
    ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
    DEVPIPE_FRAME_DATA data{};
    ASSERT_EQ(get_frame(data).error, 0u);
    ASSERT_FALSE(pended.send(file_));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }

  guarded_buffer first_{frame_length + 4};
};

TEST_P(driver_streaming, FramesFillThePostedBuffersInOrder) {
  ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u);
  std::vector<guarded_buffer> buffers(4, guarded_buffer(frame_length + 4));
  for (auto& buffer : buffers) ASSERT_EQ(post(buffer.data()).error, 0u);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  EXPECT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u) << "already streaming";
  // Copies run in parallel, yet frames come out in the order they arrived:
  // the buffers in the order they were posted, each holding a whole frame.
  std::vector<std::uint64_t> handed_out;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    DEVPIPE_FRAME_DATA data{};
    const auto result = get_frame(data);
    ASSERT_EQ(result.error, 0u);
    EXPECT_EQ(result.returned, sizeof data);
    EXPECT_EQ(data.total_bytes, frame_length);
    handed_out.push_back(data.user_address);
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    auto& buffer = buffers[i];
    EXPECT_EQ(handed_out[i], buffer.address());
    devpipe_frame_header header;
    std::memcpy(&header, buffer.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.signature, "QUIL", 4), 0);
    EXPECT_EQ(header.width, 100);
    EXPECT_EQ(header.height, 10);
    devpipe_frame_footer footer;
    std::memcpy(&footer, buffer.data() + devpipe_footer_offset(1000), sizeof footer);
    EXPECT_EQ(footer.signature, DEVPIPE_FOOTER_SIGNATURE);
    EXPECT_EQ(footer.frame_number, header.frame_number);
    EXPECT_TRUE(buffer.guard_intact());
  }
  ASSERT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, 0u);
  const auto sent = requests_sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), DEVPIPE_REQUEST_START), 1) << "the second START sent nothing";
  ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  EXPECT_EQ(view()->locked_ranges, 0u);
}

TEST_P(driver_streaming, StartWithoutAPostedFrameSendsNothing) {
  ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u);
  EXPECT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, ERROR_NOT_READY);
  EXPECT_TRUE(requests_sent().empty());
}

TEST_P(driver_streaming, AFrameLargerThanTheBufferIsClippedAndTheLastShortPieceNeverOverrun) {
  // 514 bytes in pieces of 512: the second piece is 2 bytes long.
  ASSERT_EQ(open_stream(514, 512).error, 0u);
  guarded_buffer buffer(514);
  ASSERT_EQ(post(buffer.data()).error, 0u);
  EXPECT_EQ(buffer.bytes[512], 0);
  EXPECT_EQ(buffer.bytes[513], 0);
  EXPECT_TRUE(buffer.guard_intact()) << "the zero of the 2-byte piece stays inside it";
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  DEVPIPE_FRAME_DATA data{};
  ASSERT_EQ(get_frame(data).error, 0u);
  check_frame(buffer, data, 1024);  // the read that reaches the end counts whole
}

TEST_P(driver_streaming, ABufferThatIsAWholeMultipleOfTheTransferLengthIsNeverWrittenPast) {
  ASSERT_EQ(open_stream(1024, 512).error, 0u);
  guarded_buffer buffer(1024);
  ASSERT_EQ(post(buffer.data()).error, 0u);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  DEVPIPE_FRAME_DATA data{};
  ASSERT_EQ(get_frame(data).error, 0u);
  // Two full reads fill both chunks; the third full read ends the frame
  // with nothing copied and still counts.
  check_frame(buffer, data, 1536);
}

TEST_P(driver_streaming, ASecondPendedRequestIsRefusedAndTheFirstStays) {
  overlapped_get pended;
  ASSERT_NO_FATAL_FAILURE(stream_until_starved(pended));
  DWORD transferred = 0;
  EXPECT_FALSE(GetOverlappedResult(file_, &pended.overlapped, &transferred, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  DEVPIPE_FRAME_DATA data{};
  EXPECT_EQ(get_frame(data).error, ERROR_NOT_READY);
  EXPECT_EQ(view()->pended_requests, 1u);

  // A late poster loses whole frames only: the next frame lands whole.
  guarded_buffer second(frame_length + 4);
  ASSERT_EQ(post(second.data()).error, 0u);
  ASSERT_EQ(pended.wait_result(file_), 0u);
  check_frame(second, pended.data, frame_length);
}

enum class ending { close_code, close_handle, cancel_io, cancel_io_ex, stop_capture };

TEST_P(driver_streaming, EveryEndOfAPendedRequestCompletesItAsCancelled) {
  for (const ending how :
       {ending::close_code, ending::close_handle, ending::cancel_io, ending::cancel_io_ex, ending::stop_capture}) {
    SCOPED_TRACE(static_cast<int>(how));
    overlapped_get pended;
    ASSERT_NO_FATAL_FAILURE(stream_until_starved(pended));
    switch (how) {
      case ending::close_code:
        ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
        break;
      case ending::close_handle:
        ASSERT_TRUE(CloseHandle(file_));
        ASSERT_EQ(WaitForSingleObject(pended.overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(pended.overlapped.Internal, 0xC0000120u);
        file_ = open_device(path_);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        break;
      case ending::cancel_io:
        ASSERT_TRUE(CancelIo(file_));
        break;
      case ending::cancel_io_ex:
        ASSERT_TRUE(CancelIoEx(file_, &pended.overlapped));
        break;
      case ending::stop_capture:
        ASSERT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, 0u);
        break;
    }
    if (how != ending::close_handle) {
      EXPECT_EQ(pended.wait_result(file_), ERROR_OPERATION_ABORTED);
    }
    EXPECT_EQ(view()->pended_requests, 0u);
    EXPECT_FALSE(CancelIoEx(file_, &pended.overlapped));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
    EXPECT_EQ(view()->locked_ranges, 0u);
  }
}

TEST_P(driver_streaming, UnplugEndsEverythingAndAReplugBringsThePathBack) {
  overlapped_get pended;
  ASSERT_NO_FATAL_FAILURE(stream_until_starved(pended));

  // An I2C read whose request 8 meets the unplug.
  tq::usb::fault unplug;
  unplug.match.device = path_;
  unplug.match.request = DEVPIPE_REQUEST_I2C_READ;
  unplug.action = tq::usb::fault_action::unplug;
  tq::usb::sim_bus::instance().faults().add(unplug);
  DEVPIPE_I2C_READ_PARAMS read{};
  read.length = 4;
  read.device_address = GetParam().board->board_slave;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error, ERROR_IO_DEVICE);

  EXPECT_EQ(pended.wait_result(file_), ERROR_OPERATION_ABORTED);
  std::uint32_t packet = 0;
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet).error, ERROR_BAD_COMMAND);
  unplug_and_wait(path_, GetParam().guid);  // already gone: waits for the registry only
  EXPECT_FALSE(tq::usb::find_interface(path_).has_value());
  EXPECT_EQ(CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(file_);

  EXPECT_EQ(plug_and_wait(board_, GetParam().guid), path_);
  file_ = open_device(path_);
  ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ioctl(DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet).error, 0u);
}

TEST_P(driver_streaming, StopPathsWaitForCopiesInFlight) {
  // Copies slowed down: every stop path meets copies still writing.
  tq::driverhost::device_hooks slow;
  slow.work_item_delay = std::chrono::milliseconds(20);
  ASSERT_TRUE(tq::driverhost::set_device_hooks(path_, slow));
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      // The copies wait far longer than the stop's drain.
      slow.work_item_delay = std::chrono::seconds(300);
      ASSERT_TRUE(tq::driverhost::set_device_hooks(path_, slow));
    }
    ASSERT_EQ(open_stream(frame_length + 4, 1024, 4).error, 0u);
    std::vector<guarded_buffer> buffers(3, guarded_buffer(frame_length + 4));
    for (auto& buffer : buffers) ASSERT_EQ(post(buffer.data()).error, 0u);
    ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
    if (round == 1) {
      ASSERT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, 0u);
      guarded_buffer another(frame_length + 4);
      ASSERT_EQ(post(another.data()).error, 0u);
      ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
      ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
    }
    if (round == 2) {
      // The caller may reuse or free its buffers once the stop returns: no
      // copy writes into them afterwards (the close waits for any left).
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (view()->work_items("copy") == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no copy started";
        std::this_thread::yield();
      }
      ASSERT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, 0u);
      for (auto& buffer : buffers) std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0xA5);
      ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
      for (const auto& buffer : buffers) {
        EXPECT_EQ(std::count(buffer.bytes.begin(), buffer.bytes.end(), 0xA5), std::ptrdiff_t(buffer.bytes.size()))
            << "a copy wrote after the stop";
      }
    }
    ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
    EXPECT_EQ(view()->locked_ranges, 0u);
    // Nothing is handed out after the close.
    ASSERT_EQ(open_stream(frame_length + 8, 1024, 4).error, 0u);
    DEVPIPE_FRAME_DATA data{};
    EXPECT_EQ(get_frame(data).error, ERROR_NOT_READY);
    ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  }
}

TEST_P(driver_streaming, I2cReadsOnTwoHandlesEachGetTheirOwnRegister) {
  const std::uint32_t slave = GetParam().board->board_slave;
  board_->set_register_value(0x40C00, 0x11111111, 4);
  board_->set_register_value(0x40010, 0x22222222, 4);
  const HANDLE second = open_device(path_);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  auto reader = [slave](HANDLE file, std::uint32_t address, std::uint32_t expected, int* wrong) {
    for (int i = 0; i < 100; ++i) {
      DEVPIPE_I2C_READ_PARAMS read{};
      read.length = 4;
      read.device_address = slave;
      read.register_address = address;
      std::uint32_t value = 0;
      if (device_ioctl(file, DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read).error == 0) {
        std::memcpy(&value, read.data, 4);
      }
      if (value != expected) ++*wrong;
    }
  };
  int wrong_first = 0;
  int wrong_second = 0;
  std::thread other(reader, second, 0x40010, 0x22222222, &wrong_second);
  reader(file_, 0x40C00, 0x11111111, &wrong_first);
  other.join();
  EXPECT_EQ(wrong_first, 0);
  EXPECT_EQ(wrong_second, 0);
  CloseHandle(second);
}

TEST_P(driver_streaming, StallsAndShortPacketsLoseNoBufferAndShowInTheTotal) {
  ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u);
  std::vector<guarded_buffer> buffers(3, guarded_buffer(frame_length + 4));
  for (auto& buffer : buffers) ASSERT_EQ(post(buffer.data()).error, 0u);
  // The first read of the stream stalls; a later one moves 100 bytes only.
  tq::usb::fault stall;
  stall.match.device = path_;
  stall.match.kind = tq::usb::transfer_kind::bulk_in;
  stall.match.position = 1;
  stall.action = tq::usb::fault_action::stall;
  tq::usb::sim_bus::instance().faults().add(stall);
  tq::usb::fault cut = stall;
  cut.match.position = 3;
  cut.action = tq::usb::fault_action::short_transfer;
  cut.short_length = 100;
  tq::usb::sim_bus::instance().faults().add(cut);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  std::vector<std::uint64_t> totals;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    DEVPIPE_FRAME_DATA data{};
    ASSERT_EQ(get_frame(data).error, 0u);
    totals.push_back(data.total_bytes);
  }
  EXPECT_GE(view()->pipe_resets, 1u) << "the stall reset the pipe and reading went on";
  EXPECT_GE(tq::usb::sim_bus::instance().journal().count(tq::usb::journal_kind::pipe_reset, path_), 1u);
  // Every buffer came back. The short packet ended its frame after 1024 +
  // 100 bytes, and the rest of that frame (904 bytes) came as a frame of
  // its own: each total is the bytes that arrived.
  std::sort(totals.begin(), totals.end());
  EXPECT_EQ(totals, (std::vector<std::uint64_t>{904, 1124, frame_length}));
}

TEST_P(driver_streaming, RestartKeepsTheUsbTargetAndClosesTheStream) {
  ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u);
  guarded_buffer buffer(frame_length + 4);
  ASSERT_EQ(post(buffer.data()).error, 0u);
  ASSERT_TRUE(tq::driverhost::restart_device(path_));
  const auto after = view();
  EXPECT_EQ(after->usb_target_creations, 1u);
  EXPECT_EQ(after->interface_selections, 2u);
  EXPECT_EQ(after->locked_ranges, 0u) << "leaving D0 freed the posted buffer";
  DEVPIPE_FRAME_DATA data{};
  EXPECT_EQ(get_frame(data).error, ERROR_NOT_READY) << "the stream is closed";
  ASSERT_EQ(open_stream(frame_length + 4, 1024).error, 0u) << "and reopens with the same reader";
  ASSERT_EQ(post(buffer.data()).error, 0u);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  ASSERT_EQ(get_frame(data).error, 0u);
  check_frame(buffer, data, frame_length);
}

// Frames of several reads each.
class driver_large_frames : public driver_streaming {
 protected:
  sim::vkr_board_options options() override {
    auto options = driver_streaming::options();
    options.width = 640;
    options.height = 480;
    return options;
  }
};

TEST_P(driver_large_frames, FramesAreHandedOutInTheOrderTheyArrivedWhateverCopyFinishesFirst) {
  // Buffers far smaller than one read, as the client library's size probe
  // posts them: the first read of a board frame fills the first buffer
  // (header first), the second read the next one with mid-frame pixels.
  // The first copy is held back, so the second one finishes first.
  tq::driverhost::device_hooks slow_first;
  slow_first.work_item_delay = std::chrono::seconds(2);
  slow_first.delayed_work_items = 1;
  ASSERT_TRUE(tq::driverhost::set_device_hooks(path_, slow_first));
  ASSERT_EQ(open_stream(8220, 65536, 6).error, 0u);
  std::vector<guarded_buffer> buffers(2, guarded_buffer(8220));
  for (auto& buffer : buffers) ASSERT_EQ(post(buffer.data()).error, 0u);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_START_CAPTURE).error, 0u);
  for (auto& buffer : buffers) {
    DEVPIPE_FRAME_DATA data{};
    ASSERT_EQ(get_frame(data).error, 0u);
    EXPECT_EQ(data.user_address, buffer.address());
    EXPECT_EQ(data.total_bytes, 65536u);
    EXPECT_TRUE(buffer.guard_intact());
  }
  devpipe_frame_header header;
  std::memcpy(&header, buffers[0].data(), sizeof header);
  EXPECT_EQ(std::memcmp(header.signature, "QUIL", 4), 0);
  EXPECT_EQ(header.width, 640);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_STOP_CAPTURE).error, 0u);
  ASSERT_EQ(simple(DEVPIPE_IOCTL_CLOSE).error, 0u);
  EXPECT_EQ(view()->locked_ranges, 0u);
}

INSTANTIATE_TEST_SUITE_P(builds, driver_streaming, ::testing::ValuesIn(driver_builds()), name_of);
INSTANTIATE_TEST_SUITE_P(builds, driver_large_frames, ::testing::ValuesIn(driver_builds()), name_of);

}  // namespace
}  // namespace devpipe_test
