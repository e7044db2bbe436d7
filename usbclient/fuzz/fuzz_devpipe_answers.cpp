// Driver and board answers into the client library's pure pieces: a frame
// buffer with its received size and the entry's geometry into sizing and
// the frame checks; a 256-byte console answer into its copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console_text.h"
#include "core/frame_check.h"

namespace {

// The input begins with u64 received, u32 frame_size, i32 mode,
// u16 max_packet_size, u8 no_check and one spare byte, little-endian.
struct fuzz_header {
  std::uint64_t received;
  std::uint32_t frame_size;
  std::int32_t mode;
  std::uint16_t max_packet_size;
  std::uint8_t no_check;
};
constexpr std::size_t header_size = 20;

template <class T>
T field(const std::uint8_t* data, std::size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < header_size) return 0;
  const fuzz_header header{field<std::uint64_t>(data, 0), field<std::uint32_t>(data, 8), field<std::int32_t>(data, 12),
                           field<std::uint16_t>(data, 16), field<std::uint8_t>(data, 18)};
  data += header_size;
  size -= header_size;

  // The frame buffer the library would post for this geometry, filled with
  // the rest of the input (zeros beyond it), as the driver hands it back.
  const auto frame_size = header.frame_size % (1u << 20);
  const auto layout = devpipe_local::size_frame_buffer(frame_size, header.mode, header.max_packet_size);
  std::vector<std::uint8_t> buffer(layout.size);
  std::memcpy(buffer.data(), data, std::min(size, buffer.size()));
  devpipe_local::frame_geometry geometry{frame_size, layout.size, layout.escaped, (header.no_check & 1) != 0};
  devpipe_local::check_frame(buffer.data(), header.received, geometry, "fuzz");

  char answer[devpipe_local::console_text_length] = {};
  std::memcpy(answer, data, std::min(size, sizeof answer));
  char text[devpipe_local::console_text_length];
  devpipe_local::copy_console_text(answer, text);
  return 0;
}
