// The board's answers come from the input (each control-in data stage's
// length and bytes, stalls and NAKs, bulk read lengths and bytes) while
// every code runs, against both driver builds. Outputs never exceed their
// lengths, every request completes once with a status of the contract, and
// no locked range or work item is left after close.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "fuzz_board.h"
#include "tq/clock.h"
#include "tq/usb/fileapi.h"
#include "tq/win32/handles.h"

namespace {

using namespace tq::win32;

// A board of either class whose every answer the current input scripts.
class scripted_board final : public tq::usb::sim_device {
 public:
  explicit scripted_board(std::uint16_t product) : product_(product) {}

  tq::usb::device_descriptors descriptors() const override {
    tq::usb::device_descriptors d;
    d.vendor_id = tq::usb::vkr_vendor_id;
    d.product_id = product_;
    d.endpoints.push_back({0x81, tq::usb::transfer_type::bulk, 512, 0});
    return d;
  }

  // Replaces the script and rewinds it under the lock that each answer holds throughout, so no
  // answer mixes bytes of two inputs.
  void script(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    script_.assign(data, data + size);
    at_ = 0;
    notify();
  }

  // Takes a kind byte, then a length byte, then the content. A used-up script reads as kind 0, so
  // from then on every control request stalls.
  tq::usb::control_answer control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t>) override {
    std::lock_guard lock(mutex_);
    const std::uint8_t kind = next();
    if (kind % 8 == 0) return tq::usb::control_answer::stall();
    if (kind % 8 == 1) return tq::usb::control_answer::nak();
    // The modulus allows short, exact and overlong answers: a 4-byte request gets 0 to 5 bytes.
    // One length byte caps the answer at 255, so a 256-byte stage is never filled.
    std::vector<std::uint8_t> answer(next() % (setup.length + 2u));
    for (auto& byte : answer) byte = next();
    return tq::usb::control_answer::ok(std::move(answer));
  }

  tq::usb::bulk_answer bulk_in(std::uint8_t, std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(mutex_);
    // Tested before next(), whose 0 at the end of the script would turn into a stall instead of a
    // NAK.
    if (at_ >= script_.size()) return tq::usb::bulk_answer::nak();
    const std::uint8_t kind = next();
    if (kind % 16 == 0) return tq::usb::bulk_answer::stall();
    // Kinds divisible by 4 but not by 16 give an empty read. Otherwise kind 5 with a next byte of
    // 10 gives 10 * 8 + 5 = 85 bytes, cut to the buffer's size.
    const std::size_t length = std::min<std::size_t>(buffer.size(), (kind % 4 == 0) ? 0 : next() * 8u + kind);
    for (std::size_t i = 0; i < length; ++i) buffer[i] = next();
    return tq::usb::bulk_answer::data(length);
  }

 private:
  // Callers hold mutex_, as this moves at_.
  std::uint8_t next() { return at_ < script_.size() ? script_[at_++] : 0; }

  const std::uint16_t product_;
  std::mutex mutex_;
  std::vector<std::uint8_t> script_;
  std::size_t at_ = 0;
};

// Built once per process. Index 0 is the plain class and index 1 the MPSoC class; the boards stay
// referenced here so that each input can load a new script into them.
struct board_setup {
  board_setup() {
    tq::clock::set_scale(0.00001);
    for (int build = 0; build < 2; ++build) {
      boards[build] = std::make_shared<scripted_board>(build == 0 ? 0x8011 : 0x0C57);
      path[build] = devpipe_fuzz::plug_bound(boards[build], devpipe_fuzz::build_guid(build == 1));
    }
  }
  std::shared_ptr<scripted_board> boards[2];
  std::string path[2];
};

// DEVPIPE_STATUS_NO_PIPE is left out on purpose: it belongs to device start, so a request that
// completes with it counts as a failure.
bool contract_status(std::uint32_t status) {
  switch (status) {
    case DEVPIPE_STATUS_SUCCESS:
    case DEVPIPE_STATUS_UNKNOWN_CODE:
    case DEVPIPE_STATUS_BUFFER_TOO_SMALL:
    case DEVPIPE_STATUS_ACCESS_VIOLATION:
    case DEVPIPE_STATUS_NO_MAPPING:
    case DEVPIPE_STATUS_NOT_READY:
    case DEVPIPE_STATUS_TIMEOUT:
    case DEVPIPE_STATUS_ALREADY_OPEN:
    case DEVPIPE_STATUS_CANCELLED:
    case DEVPIPE_STATUS_FAILURE:
    case DEVPIPE_STATUS_BAD_STATE:
      return true;
    default:
      return false;
  }
}

// The driver is told out_size only, so these extra bytes must keep their 0x5A fill. With out_size
// 4, bytes 4 to 11 are checked.
constexpr std::size_t guard = 8;

// One request with guard bytes after its output.
struct checked_request {
  // In the initialisers out_size is the parameter, so out gets its size before the member of that
  // name is set.
  checked_request(std::uint32_t code, std::size_t in_size, std::size_t out_size)
      : code(code), in(in_size), out(out_size + guard, 0x5A), out_size(out_size) {
    // Manual reset, so a completion that comes before check() waits still leaves the event
    // signalled.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~checked_request() { CloseHandle(overlapped.hEvent); }
  // The driver holds pointers to overlapped and the buffers while the request runs, so the object
  // must stay where it is.
  checked_request(const checked_request&) = delete;
  checked_request& operator=(const checked_request&) = delete;

  // Waits first, because the status in Internal and the byte count in InternalHigh are final only
  // after completion.
  void check() {
    WaitForSingleObject(overlapped.hEvent, INFINITE);
    if (!contract_status(static_cast<std::uint32_t>(overlapped.Internal))) std::abort();
    if (overlapped.InternalHigh > out_size) std::abort();
    for (std::size_t i = out_size; i < out.size(); ++i) {
      if (out[i] != 0x5A) std::abort();
    }
  }

  std::uint32_t code;
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::size_t out_size;
  OVERLAPPED overlapped{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static board_setup setup;
  if (size == 0) return 0;
  // The low bit of the first byte picks the driver build; the remaining bytes are the board's
  // script.
  const int build = data[0] & 1;
  setup.boards[build]->script(data + 1, size - 1);
  const std::string& path = setup.path[build];
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::uint8_t> frame_buffer(4000);
  // Held by pointer so that growth of the vector does not move a request in flight. Declared after
  // frame_buffer, so the requests are destroyed before it.
  std::vector<std::unique_ptr<checked_request>> requests;
  auto send = [&](std::uint32_t code, std::size_t in_size, std::size_t out_size, const void* in = nullptr) {
    auto& request = requests.emplace_back(std::make_unique<checked_request>(code, in_size, out_size));
    if (in != nullptr) std::memcpy(request->in.data(), in, in_size);
    DeviceIoControl(file, code, request->in.data(), static_cast<DWORD>(in_size), request->out.data(),
                    static_cast<DWORD>(out_size), nullptr, &request->overlapped);
  };
  // The size matches frame_buffer, the transfer length is two 512-byte packets, and three reads
  // stay outstanding.
  DEVPIPE_OPEN_PARAMS open{4000, 1024, 3, {}};
  send(DEVPIPE_IOCTL_OPEN, sizeof open, 0, &open);
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(frame_buffer.data());
  send(DEVPIPE_IOCTL_PUT_FRAME_BUFFER, sizeof address, 0, &address);
  send(DEVPIPE_IOCTL_START_CAPTURE, 0, 0);
  send(DEVPIPE_IOCTL_GET_FRAME_DATA, 0, sizeof(DEVPIPE_FRAME_DATA));
  send(DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, 0, 4);
  send(DEVPIPE_IOCTL_GET_FIRM_VRESION, 0, 4);
  send(DEVPIPE_IOCTL_FX3_PUT_CHAR, sizeof(DEVPIPE_FX3_CHARS), 0);
  send(DEVPIPE_IOCTL_FX3_GET_CHAR, 0, 256);
  DEVPIPE_I2C_WRITE_PARAMS write{};
  write.length = 4;
  send(DEVPIPE_IOCTL_I2C_WRITE, sizeof write, 0, &write);
  DEVPIPE_I2C_READ_PARAMS read{};
  read.length = 4;
  send(DEVPIPE_IOCTL_I2C_READ, sizeof read, sizeof read, &read);
  send(DEVPIPE_IOCTL_BOARD_RESET, 4, 0);
  send(DEVPIPE_IOCTL_BOARD_PING, 0, 8);
  send(DEVPIPE_IOCTL_STOP_CAPTURE, 0, 0);
  send(DEVPIPE_IOCTL_CLOSE, 0, 0);
  // Closed before the checks, since GET_FRAME_DATA may still be pended and check() waits without a
  // limit.
  CloseHandle(file);
  for (auto& request : requests) request->check();
  const auto view = tq::driverhost::view_device(path);
  if (view && (view->locked_ranges != 0 || view->double_completions != 0 || view->pended_requests != 0)) std::abort();
  return 0;
}
