/*
 * Sizes the buffer one frame is read into and judges what arrived in it. The check relies on the
 * buffer size and escape flag that the sizing yields, because they decide where the pixels end. It
 * logs nothing itself: the first failing test sets the code and message, and the pixel count is
 * set before any test.
 */
#include "frame_check.h"

#include <fmt/format.h>

#include <cstring>

#include "devpipe/devpipe_frame.h"

namespace devpipe_local {
namespace {

constexpr std::uint64_t mode1_granule = 16384;

// Goes through memcpy because the offset need not be aligned for a 32-bit load.
std::uint32_t u32_at(const std::uint8_t* buffer, std::uint64_t offset) {
  std::uint32_t value;
  std::memcpy(&value, buffer + offset, sizeof value);
  return value;
}

}  // namespace

frame_buffer_layout size_frame_buffer(std::uint64_t frame_size, std::int32_t mode, std::uint32_t max_packet_size) {
  frame_buffer_layout layout;
  layout.size = devpipe_frame_length(frame_size);
  // Rounding comes before the packet test: in mode 1 a frame_size of 10000 needs 20028 bytes and
  // gets 32768, a whole number of 1024-byte packets, so it then grows to 32772.
  if (mode == 1) layout.size = (layout.size + mode1_granule - 1) / mode1_granule * mode1_granule;
  // A max_packet_size of 0 skips the escape and keeps the modulus from dividing by zero.
  if (max_packet_size != 0 && layout.size % max_packet_size == 0) {
    layout.size += DEVPIPE_ESCAPE_LENGTH;
    layout.escaped = true;
  }
  return layout;
}

frame_check_result check_frame(const std::uint8_t* buffer, std::uint64_t received, const frame_geometry& geometry,
                               const char* function) {
  frame_check_result result;
  // The escape bytes follow only a frame that fills the escaped buffer; a
  // smaller frame (mode 1) carries none.
  const bool escaped = geometry.escaped && received == geometry.frame_buffer_size;
  const std::uint64_t overhead = devpipe_frame_length(0) + (escaped ? DEVPIPE_ESCAPE_LENGTH : 0);
  // With frame_size 498 and 512-byte packets the buffer has 1028 bytes, and a full one gives (1028
  // - 32) / 2 = 498. Without the lower bound the unsigned subtraction would wrap.
  if (received > sizeof(devpipe_frame_header) && received >= overhead) result.pixel_count = (received - overhead) / 2;
  if (geometry.no_check) return result;

  // The header is read only when the buffer can hold one.
  if (geometry.frame_buffer_size < devpipe_frame_length(0) || std::memcmp(buffer, DEVPIPE_HEADER_SIGNATURE, 4) != 0) {
    const std::uint32_t signature = geometry.frame_buffer_size >= 4 ? u32_at(buffer, 0) : 0;
    result.code = 13;
    result.message = fmt::format("{}(): mismatch Header Signature 0x{:08x}", function, signature);
    return result;
  }
  devpipe_frame_header header;
  std::memcpy(&header, buffer, sizeof header);

  // A full buffer is taken to hold frame_size pixels; any other size is measured by the frame's
  // own header and must match it exactly.
  std::uint64_t pixels = geometry.frame_size;
  if (received != geometry.frame_buffer_size) {
    pixels = std::uint64_t{header.width} * header.height;
    if (received > geometry.frame_buffer_size || received != devpipe_frame_length(pixels)) {
      result.code = 24;
      result.message = fmt::format("{}(): mismatch \"ullBulkInReceivedSize\"(={}) to the frame data size (={})",
                                   function, received, geometry.frame_buffer_size);
      return result;
    }
  }
  // The footer and frame number must lie inside the buffer: a frame_size
  // that does not fit its own buffer cannot pass.
  const std::uint64_t footer = devpipe_footer_offset(pixels);
  if (footer + 8 > geometry.frame_buffer_size || u32_at(buffer, footer) != DEVPIPE_FOOTER_SIGNATURE) {
    const std::uint32_t signature = footer + 4 <= geometry.frame_buffer_size ? u32_at(buffer, footer) : 0;
    result.code = 13;
    result.message = fmt::format("{}(): mismatch Footer Signature 0x{:08x}", function, signature);
    return result;
  }
  const std::uint32_t footer_number = u32_at(buffer, footer + 4);
  if (footer_number != header.frame_number) {
    result.code = 13;
    result.message = fmt::format("{}(): mismatch frame number. Header=0x{:08x}, Footer 0x{:08x}", function,
                                 header.frame_number, footer_number);
  }
  return result;
}

}  // namespace devpipe_local
