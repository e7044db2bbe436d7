#pragma once

#include <cstdint>
#include <string>

// The pure pieces of frame handling: sizing an entry's frame buffer with the
// escape, and checking a received frame before it is handed out.
namespace devpipe_local {

struct frame_buffer_layout {
  std::uint64_t size = 0;  // bytes of one frame buffer
  bool escaped = false;    // 4 bytes added: the board sends them after a frame of whole packets
};

// Frame sizes whose buffer size (rounded and escaped) fits 64 bits: more
// pixels than that cannot be a frame, and their sizes would wrap.
inline constexpr std::uint64_t max_frame_size = (UINT64_MAX - 2 * 16384) / 2;

// 2 x frame_size + 28 bytes; mode 1 rounds up to a multiple of 16384; a
// whole multiple of max_packet_size gets the 4 escape bytes.
frame_buffer_layout size_frame_buffer(std::uint64_t frame_size, std::int32_t mode, std::uint32_t max_packet_size);

// What a frame buffer must hold for the checks of one entry.
struct frame_geometry {
  std::uint64_t frame_size = 0;         // pixels the entry was opened for
  std::uint64_t frame_buffer_size = 0;  // bytes of its buffers
  bool escaped = false;
  bool no_check = false;
};

struct frame_check_result {
  std::uint32_t code = 0;         // 0, 13 or 24
  std::uint64_t pixel_count = 0;  // handed back also when a check fails
  std::string message;            // the error message of a failed check, without the line prefix
};

// The pixel count is (received - 28) / 2, or (received - 32) / 2 for a frame
// that fills an escaped buffer; 0 for a received size too small for that.
// Checks header, received size, footer and frame number, in that order, of
// the `received` bytes the driver reported for `buffer` (frame_buffer_size
// bytes). `function` names the caller in the message.
frame_check_result check_frame(const std::uint8_t* buffer, std::uint64_t received, const frame_geometry& geometry,
                               const char* function);

}  // namespace devpipe_local
