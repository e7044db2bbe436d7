// Sequences of I/O controls from the input on a free-running simulated
// board, against both driver builds: codes, buffer lengths and record
// contents, CancelIo, CloseHandle and reopen. PUT_FRAME_BUFFER addresses
// are buffers this target owns, 0 or an unmapped page, never the input's.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz_board.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/usb/fileapi.h"
#include "tq/win32/handles.h"

namespace {

using namespace tq::win32;

// The last entry is function 0x80E, one past BOARD_PING, and stands for a code the contract does
// not define.
constexpr std::uint32_t codes[] = {DEVPIPE_IOCTL_OPEN,
                                   DEVPIPE_IOCTL_CLOSE,
                                   DEVPIPE_IOCTL_START_CAPTURE,
                                   DEVPIPE_IOCTL_STOP_CAPTURE,
                                   DEVPIPE_IOCTL_PUT_FRAME_BUFFER,
                                   DEVPIPE_IOCTL_GET_FRAME_DATA,
                                   DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE,
                                   DEVPIPE_IOCTL_GET_FIRM_VRESION,
                                   DEVPIPE_IOCTL_FX3_PUT_CHAR,
                                   DEVPIPE_IOCTL_FX3_GET_CHAR,
                                   DEVPIPE_IOCTL_I2C_WRITE,
                                   DEVPIPE_IOCTL_I2C_READ,
                                   DEVPIPE_IOCTL_BOARD_RESET,
                                   DEVPIPE_IOCTL_BOARD_PING,
                                   0xF00D6038u};

// Hands out the input front to back. Past the end it yields zeros, so a short input still gives
// complete records and the same run each time.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  void fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct board_setup {
  board_setup() {
    tq::clock::set_scale(0.0001);
    sim::vkr_board_config vkr610_pattern = sim::vkr610_config;
    // Changed on a copy, so the shared configuration stays as it is.
    vkr610_pattern.carries_module = false;
    sim::vkr_board_options options;
    // 64 x 4 pixels make a frame of 2 * 256 + 28 = 540 bytes, so the buffer sizes chosen below
    // fall on both sides of it.
    options.width = 64;
    options.height = 4;
    options.frame_rate.reset();
    path[0] = devpipe_fuzz::plug_bound(std::make_shared<sim::vkr_board>(sim::vkr210_config, options),
                                       devpipe_fuzz::build_guid(false));
    path[1] = devpipe_fuzz::plug_bound(std::make_shared<sim::vkr_board>(vkr610_pattern, options),
                                       devpipe_fuzz::build_guid(true));
    // PROT_NONE gives an address that is not null yet can be neither read nor written.
    unmapped = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  std::string path[2];
  void* unmapped;
};

HANDLE open(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}

// What an asynchronous request needs until it completes.
struct in_flight {
  // Manual reset keeps the event signalled until the final wait, however early the request
  // completes.
  in_flight() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~in_flight() { CloseHandle(overlapped.hEvent); }
  in_flight(const in_flight&) = delete;
  in_flight& operator=(const in_flight&) = delete;
  OVERLAPPED overlapped{};
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static board_setup setup;
  input in(data, size);
  // An empty input reads as 0 and so runs on the first build.
  const std::string& path = setup.path[in.byte() & 1];
  HANDLE file = open(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Frame buffers this target owns; they outlive every request of the input.
  std::vector<std::vector<std::uint8_t>> buffers(4, std::vector<std::uint8_t>(8192));
  // A deque, because emplace_back leaves references to earlier elements valid while the driver
  // still uses their buffers and OVERLAPPED.
  std::deque<in_flight> requests;
  // At most 64 steps, which bounds the requests that one input can leave in flight.
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    // Operations 0xF3 to 0xFF do nothing but use up a step.
    if (op >= 0xF0) {
      if (op == 0xF0) CancelIo(file);
      if (op == 0xF1) CancelIoEx(file, nullptr);
      // Requests sent on the old handle stay in the deque and are waited for at the end. A failed
      // reopen leaves file invalid, which the code after the loop tests.
      if (op == 0xF2) {
        CloseHandle(file);
        file = open(path);
        if (file == INVALID_HANDLE_VALUE) break;
      }
      continue;
    }
    // Below 0xF0 there are 240 values for 15 codes, so each code gets exactly 16 of them; 0xEF is
    // 239 and picks entry 14.
    const std::uint32_t code = codes[op % std::size(codes)];
    auto& request = requests.emplace_back();
    // Lengths run from 0 to 299, which covers records cut short as well as ones longer than the
    // largest, 272 bytes.
    request.in.resize(in.u16() % 300);
    request.out.resize(in.u16() % 300);
    in.fill(request.in.data(), request.in.size());
    // Shorter records go out as filled, to exercise the length check. Full ones get a buffer size
    // of 1 to 8192, a transfer length of 512 to 2048 and 0 to 7 pending reads; a drawn 8191 gives
    // 8192, the whole of an owned buffer.
    if (code == DEVPIPE_IOCTL_OPEN && request.in.size() >= 16) {
      // Sizes the owned buffers can take.
      std::uint64_t frame_buffer_size = 1 + in.u16() % 8192;
      std::uint32_t transfer_length = 512u * (1 + in.byte() % 4);
      std::memcpy(request.in.data(), &frame_buffer_size, 8);
      std::memcpy(request.in.data() + 8, &transfer_length, 4);
      request.in[12] = in.byte() % 8;
    }
    // Overwrites the address taken from the input, so that the driver never writes to memory this
    // target does not own.
    if (code == DEVPIPE_IOCTL_PUT_FRAME_BUFFER && request.in.size() >= 8) {
      // 0 to 3 pick an owned buffer, 4 the null address and 5 the inaccessible page. The same
      // buffer can be posted more than once.
      const std::uint8_t which = in.byte() % 6;
      std::uint64_t address = which < 4    ? reinterpret_cast<std::uintptr_t>(buffers[which].data())
                              : which == 4 ? 0
                                           : reinterpret_cast<std::uintptr_t>(setup.unmapped);
      std::memcpy(request.in.data(), &address, 8);
    }
    DeviceIoControl(file, code, request.in.data(), static_cast<DWORD>(request.in.size()), request.out.data(),
                    static_cast<DWORD>(request.out.size()), nullptr, &request.overlapped);
  }
  if (file != INVALID_HANDLE_VALUE) {
    DeviceIoControl(file, DEVPIPE_IOCTL_CLOSE, nullptr, 0, nullptr, 0, nullptr, nullptr);
    CloseHandle(file);
  }
  // Closing ends every pended request; wait for each before its memory goes.
  for (auto& request : requests) WaitForSingleObject(request.overlapped.hEvent, INFINITE);
  return 0;
}
