// devpipe_driver_probe: lists the boards of both devpipe interface classes
// and what each answers, and with --stream N streams N frames from the
// first board through the driver, checking every header and footer.
// Runs against the TQ_SIM boards, or real boards through libusb when
// TQ_SIM is unset.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"
#include "tq/clock.h"
#include "tq/cli/tool.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"
#include "tq/win32/handles.h"

namespace {

using namespace tq::win32;

// Finds the present boards of two device interface classes, tries to open each one to print what
// it answers, and on request streams from the first board found. The path from list_boards goes to
// describe and then to stream_frames; both open the device without sharing, so describe must have
// closed its handle before stream_frames can open the same board. Streaming runs in two passes:
// one large buffer learns the frame size, then four fitting buffers carry the requested count. A
// posted buffer belongs to the driver until a frame data call returns its address. Streaming ends
// in status 1 unless every requested frame passes its check.
constexpr tq::cli::tool probe_tool{
    "devpipe_driver_probe",
    "usage: devpipe_driver_probe [--stream N]\n"
    "  Lists the boards of both devpipe interface classes and what each answers; with --stream\n"
    "  streams N frames (1 to 1000000) from the first board, checking every header and footer.\n"};

// What differs between the two classes: board_slave is the I2C device address that read_register
// is given, and mpsoc decides which FPGA version address fpga_version reads.
struct devpipe_class {
  const char* name;
  GUID guid;
  std::uint32_t board_slave;
  bool mpsoc;
};

// The order matters: main lists the classes in this order and streams from the first board
// overall, so a board of the second class is chosen only when the first class has none.
const devpipe_class classes[] = {
    {"GUID_DEVINTERFACE_DEVPIPE", DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT, 16, false},
    {"GUID_DEVINTERFACE_DEVPIPE_MPSOC", DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT, 30, true},
};

// cls points into the static classes array, so copies of a board stay valid after list_boards has
// returned.
struct board {
  const devpipe_class* cls;
  std::string path;
  std::string instance_id;
};

std::vector<board> list_boards(const devpipe_class& cls) {
  std::vector<board> found;
  HDEVINFO set = SetupDiGetClassDevsA(&cls.guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // A failed query looks the same to the caller as a class with no boards: both give an empty
  // list.
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA data{};
  // The setup API checks cbSize to learn the version of the structure, so it has to be set before
  // the first enumeration call.
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &cls.guid, i, &data); ++i) {
    DWORD size = 0;
    // The first call passes no buffer and only fetches the size needed, because the device path at
    // the end of the structure varies in length.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    std::vector<char> storage(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // cbSize is the size of the fixed structure, not of the allocated storage; the storage size
    // goes in as a separate argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    // A board whose details cannot be read is left out of the list, and the enumeration goes on
    // with the next index.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &info)) continue;
    char instance[256] = {};
    SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance, nullptr);
    found.push_back({&cls, detail->DevicePath, instance});
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

// The Win32 error of one I/O control, 0 on success.
DWORD control(HANDLE file, std::uint32_t code, const void* in, DWORD in_size, void* out, DWORD out_size) {
  // A call without an OVERLAPPED must be given a place for the byte count, even though the count
  // is not used here.
  DWORD returned = 0;
  return DeviceIoControl(file, code, const_cast<void*>(in), in_size, out, out_size, &returned, nullptr)
             ? 0
             : GetLastError();
}

// Reads a 16-bit register whose low byte comes first: data bytes 0x00, 0x03 give 0x0300. On
// failure it returns false and leaves value as it was.
bool read_register(HANDLE file, std::uint32_t slave, std::uint32_t address, std::uint16_t& value) {
  DEVPIPE_I2C_READ_PARAMS read{};
  read.length = 2;
  read.device_address = slave;
  read.register_address = address;
  read.timeout_ms = 1000;
  // One record serves as input and output: the driver takes the length and addresses from it and
  // returns it with data filled in.
  if (control(file, DEVPIPE_IOCTL_I2C_READ, &read, sizeof read, &read, sizeof read) != 0) return false;
  value = static_cast<std::uint16_t>(read.data[0] | (read.data[1] << 8));
  return true;
}

// The FPGA version as the capture drivers read it: the VKR610 at
// 0x83FF0000; the VKR210 at 0x10208 on Garnet (architecture 0x300), else
// at 0x40F00.
std::string fpga_version(HANDLE file, const devpipe_class& cls) {
  std::uint16_t version = 0;
  std::uint32_t address = 0x83FF0000;
  if (!cls.mpsoc) {
    std::uint16_t architecture = 0xFFFF;
    // A failed read counts as not Garnet, so the version is then tried at 0x40F00 instead of being
    // given up.
    const bool garnet = read_register(file, cls.board_slave, 0x10204, architecture) && architecture == 0x0300;
    address = garnet ? 0x10208 : 0x40F00;
  }
  if (!read_register(file, cls.board_slave, address, version)) return "unreadable";
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", version);
  return text;
}

// Prints one board's answers. Each query stands alone: an error in one is printed in place of its
// value, and the others are still made.
void describe(const board& b) {
  std::printf("  %s\n    instance id %s\n", b.path.c_str(), b.instance_id.c_str());
  // Share mode 0 makes the open exclusive, so it fails while another handle to the board is open.
  HANDLE file = CreateFileA(b.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("    cannot open: error %u\n", GetLastError());
    return;
  }
  std::uint32_t firmware = 0;
  std::uint32_t ping[2] = {};
  std::uint32_t packet = 0;
  const DWORD firmware_error = control(file, DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &firmware, sizeof firmware);
  const DWORD ping_error = control(file, DEVPIPE_IOCTL_BOARD_PING, nullptr, 0, ping, sizeof ping);
  // The result is not checked; packet starts at 0, so a 0 in the printed line can mean that the
  // query failed.
  control(file, DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet);
  std::printf("    firmware ");
  firmware_error == 0 ? std::printf("0x%08X", firmware) : std::printf("error %u", firmware_error);
  std::printf(", ping speed code ");
  ping_error == 0 ? std::printf("%u", ping[0]) : std::printf("error %u", ping_error);
  std::printf(", MaxPacketSize %u, FPGA version %s\n", packet, fpga_version(file, *b.cls).c_str());
  CloseHandle(file);
}

// Both opens of a run use the same transfer length and number of pending reads. The driver refuses
// a later OPEN that changes either one, while the buffer size may differ, which is what lets
// stream_frames go from the probe buffer to fitting ones.
constexpr std::uint32_t transfer_length = 65536;
constexpr std::uint8_t pending_reads = 6;
constexpr std::size_t probe_buffer = 16u << 20;  // room for any frame a VKR board makes
// How long a frame may take to come: far longer than any board's frame
// time, short enough for a person waiting at the console. Real seconds, also
// under a scaled project clock, where the first frame of a busy machine may
// take many project seconds.
constexpr int frame_timeout_seconds = 5;
constexpr DWORD timeout_error = 1460;  // Win32 ERROR_TIMEOUT

// Turns the real seconds into the milliseconds handed to the wait. At a clock scale of 0.1 the
// result is 5000 / 0.1 = 50000; at a scale of 1 or more the divisor is held at 1 and the result
// stays 5000.
DWORD frame_timeout_ms() {
  return static_cast<DWORD>(frame_timeout_seconds * 1000 / std::min(tq::clock::scale(), 1.0));
}

// good starts as false, so each early return of check_frame reports a bad frame without setting
// anything. Width and height stay 0 when fewer bytes than a header came.
struct frame_check {
  bool good = false;
  std::uint64_t bytes = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Checks one received frame: total is the number of bytes the driver reported, capacity the size
// of the buffer. The header is copied out first because the frame length, and with it the place of
// the footer, follows from the width and height it declares.
frame_check check_frame(const std::uint8_t* buffer, std::uint64_t total, std::uint64_t capacity) {
  frame_check check;
  check.bytes = total;
  devpipe_frame_header header;
  if (total < sizeof header) return check;
  std::memcpy(&header, buffer, sizeof header);
  check.width = header.width;
  check.height = header.height;
  // Widening before the multiplication keeps the product of two 16-bit sizes out of int, which
  // 65535 x 65535 would overflow.
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  const std::uint64_t length = devpipe_frame_length(pixels);
  // These tests must come before the footer is read: the declared size comes from the board, and a
  // length beyond the buffer or beyond the received bytes would put the footer outside the frame.
  if (std::memcmp(header.signature, DEVPIPE_HEADER_SIGNATURE, 4) != 0 || length > capacity || total < length) {
    return check;
  }
  devpipe_frame_footer footer;
  std::memcpy(&footer, buffer + devpipe_footer_offset(pixels), sizeof footer);
  // Header and footer must carry the same frame number, which shows that both ends belong to one
  // frame. The total may exceed the frame length by the escape bytes at most.
  check.good = footer.signature == DEVPIPE_FOOTER_SIGNATURE && footer.frame_number == header.frame_number &&
               total <= length + DEVPIPE_ESCAPE_LENGTH;
  return check;
}

// One open of the stream: OPEN, buffers posted, START.
class stream {
 public:
  // Stops at the first failure and keeps its error for error(): START is sent only when OPEN and
  // every post succeeded. The buffers are allocated before any of them is posted and the vector
  // never grows afterwards, so the posted addresses stay valid.
  stream(HANDLE file, std::uint64_t buffer_size, std::size_t buffers)
      : file_(file), buffers_(buffers, std::vector<std::uint8_t>(buffer_size)) {
    DEVPIPE_OPEN_PARAMS open{buffer_size, transfer_length, pending_reads, {}};
    error_ = control(file_, DEVPIPE_IOCTL_OPEN, &open, sizeof open, nullptr, 0);
    for (auto& buffer : buffers_) {
      if (error_ == 0) error_ = post(buffer.data());
    }
    if (error_ == 0) error_ = control(file_, DEVPIPE_IOCTL_START_CAPTURE, nullptr, 0, nullptr, 0);
  }
  // Runs before the members are destroyed, so STOP and CLOSE are sent while the buffers still
  // exist. Both are sent even after a failed constructor, and their results are ignored.
  ~stream() {
    control(file_, DEVPIPE_IOCTL_STOP_CAPTURE, nullptr, 0, nullptr, 0);
    control(file_, DEVPIPE_IOCTL_CLOSE, nullptr, 0, nullptr, 0);
  }
  DWORD error() const { return error_; }
  // The next frame; timeout_error when none came within frame_timeout_seconds
  // (a board that sends nothing, such as a module not started yet).
  DWORD next(DEVPIPE_FRAME_DATA& data) {
    OVERLAPPED overlapped{};
    // A manual-reset event, initially unsignalled, stays signalled once the request completes, so
    // the wait and GetOverlappedResult can both see it.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return GetLastError();
    DWORD returned = 0;
    DWORD error = 0;
    if (!DeviceIoControl(file_, DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data, &returned,
                         &overlapped)) {
      error = GetLastError();
    }
    if (error == ERROR_IO_PENDING) {
      const bool came = WaitForSingleObject(overlapped.hEvent, frame_timeout_ms()) == WAIT_OBJECT_0;
      // The request has to be cancelled before returning, because it refers to the OVERLAPPED, the
      // event and the data record of this call and its caller.
      if (!came) CancelIoEx(file_, &overlapped);
      // Waiting for completion also covers a cancelled request. If a frame came just between the
      // time-out and the cancel, this succeeds and the frame is returned as usual.
      error = GetOverlappedResult(file_, &overlapped, &returned, TRUE) ? 0 : GetLastError();
      // Only an abort that follows this function's own cancel becomes a time-out; an abort from
      // elsewhere keeps its own error code.
      if (!came && error == ERROR_OPERATION_ABORTED) error = timeout_error;
    }
    CloseHandle(overlapped.hEvent);
    return error;
  }
  // The record handed to the driver is the 64-bit address of the buffer alone; its size was fixed
  // by OPEN. The buffer must therefore have at least size() bytes.
  DWORD post(const void* buffer) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(buffer);
    return control(file_, DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address, nullptr, 0);
  }
  std::uint64_t size() const { return buffers_.front().size(); }

 private:
  HANDLE file_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  DWORD error_ = 0;
};

// Streams count frames and returns 0 only when all of them came and were good. The first stream
// sits in its own block so that it is closed before the second one opens, since an OPEN on a
// stream that is already open is refused.
int stream_frames(const board& b, unsigned count) {
  HANDLE file = CreateFileA(b.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: error %u\n", b.path.c_str(), GetLastError());
    return 1;
  }
  std::uint32_t packet = 512;
  control(file, DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0, &packet, sizeof packet);
  std::uint64_t buffer_size = 0;
  {
    stream probe(file, probe_buffer, 1);
    DEVPIPE_FRAME_DATA data{};
    // A failed start takes precedence, so no frame is waited for on a stream that never started.
    const DWORD error = probe.error() != 0 ? probe.error() : probe.next(data);
    if (error == timeout_error) {
      std::fprintf(stderr, "probing a first frame failed: no frame came from %s within %d s\n", b.path.c_str(),
                   frame_timeout_seconds);
      CloseHandle(file);
      return 1;
    }
    if (error != 0) {
      std::fprintf(stderr, "probing a first frame failed: error %u\n", error);
      CloseHandle(file);
      return 1;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(data.user_address));
    const frame_check check = check_frame(first, data.total_bytes, probe.size());
    // The frame with room for its escape bytes, never a whole multiple of
    // the read size, so every frame ends with a short read.
    buffer_size = devpipe_frame_length(std::uint64_t{check.width} * check.height) + DEVPIPE_ESCAPE_LENGTH;
    // For example, 32752 pixels make 65532 bytes; with 4 escape bytes that is 65536, exactly one
    // read, so another 4 are added and the buffer becomes 65540.
    if (buffer_size % transfer_length == 0) buffer_size += DEVPIPE_ESCAPE_LENGTH;
    std::printf("first frame %ux%u, %llu bytes: buffers of %llu bytes\n", check.width, check.height,
                static_cast<unsigned long long>(data.total_bytes), static_cast<unsigned long long>(buffer_size));
  }
  unsigned good = 0;
  std::uint64_t bytes = 0;
  int result = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    stream frames(file, buffer_size, 4);
    // frames.error() is set by the constructor and does not change later, so a failed start means
    // the body never runs, and the message after the loop reports it.
    for (unsigned i = 0; i < count && frames.error() == 0; ++i) {
      DEVPIPE_FRAME_DATA data{};
      const DWORD error = frames.next(data);
      if (error == timeout_error) {
        std::fprintf(stderr, "GET_FRAME_DATA failed: frame %u did not come within %d s\n", i + 1,
                     frame_timeout_seconds);
        result = 1;
        break;
      }
      if (error != 0) {
        std::fprintf(stderr, "GET_FRAME_DATA failed: error %u\n", error);
        result = 1;
        break;
      }
      const auto* frame = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(data.user_address));
      const frame_check check = check_frame(frame, data.total_bytes, buffer_size);
      good += check.good ? 1 : 0;
      bytes += data.total_bytes;
      // The buffer goes back only after the check, because the driver may overwrite it as soon as
      // it is posted. Without reposting, the stream would run out of its four buffers.
      frames.post(frame);
    }
    if (frames.error() != 0) {
      std::fprintf(stderr, "starting the stream failed: error %u\n", frames.error());
      result = 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("streamed %u frames: %u good, %u bad, %.1f frames/s, %.1f MB/s\n", count, good, count - good,
              count / seconds, bytes / seconds / 1e6);
  CloseHandle(file);
  return result != 0 || good != count ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(probe_tool, argc, argv)) return *answered;
  long long stream_count = 0;
  // Arguments are all checked before any board is touched. When --stream is given twice, the last
  // count wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stream") != 0) return tq::cli::unexpected_argument(probe_tool, argv[i]);
    if (i + 1 == argc) return tq::cli::usage_error(probe_tool, "option --stream needs a value");
    const auto count = tq::cli::whole_number(argv[++i], 1, 1000000);
    if (!count) return tq::cli::usage_error(probe_tool, std::string("bad frame count '") + argv[i] + "'");
    stream_count = *count;
  }
  std::vector<board> all;
  for (const auto& cls : classes) {
    const auto found = list_boards(cls);
    std::printf("%s %s: %zu board(s)\n", cls.name, to_string(cls.guid).c_str(), found.size());
    for (const auto& b : found) describe(b);
    all.insert(all.end(), found.begin(), found.end());
  }
  // 0 can only mean that no --stream was given, because accepted counts start at 1.
  if (stream_count <= 0) return tq::cli::finish_standard_output(probe_tool, 0);
  if (all.empty()) {
    std::fprintf(stderr, "no board to stream from\n");
    return 1;
  }
  // The cast loses nothing, because the count is at most 1000000.
  return tq::cli::finish_standard_output(probe_tool, stream_frames(all.front(), static_cast<unsigned>(stream_count)));
}
