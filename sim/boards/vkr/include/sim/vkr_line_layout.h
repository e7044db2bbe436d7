#pragma once

// The line layout of a VKR frame's pixel area: per channel a run of lines,
// each with a line header (sync words, 24-bit payload length, the frame
// number in a channel's first line and the line index in the others),
// optionally framed as packets between frame-start and frame-end short
// packets; channels start at aligned word offsets with zero words between.
// The capture drivers sort frames of this layout back into images.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

namespace line_layout {
inline constexpr std::uint16_t first_line_sync[4] = {0xFFFF, 0xF0F0, 0xF0F0, 0xFFFF};
inline constexpr std::uint16_t later_line_sync[4] = {0xFFFF, 0x0F0F, 0x0F0F, 0xFFFF};
inline constexpr std::uint32_t header_words = 8;
// Packet framing: leading and trailing words of a framed line.
inline constexpr std::uint32_t leading_words = 4;
inline constexpr std::uint32_t trailing_words = 2;
// Data types (low 6 bits of a framed payload's first word).
inline constexpr std::uint16_t frame_start = 0x00;
inline constexpr std::uint16_t frame_end = 0x01;
inline constexpr std::uint16_t data_line = 0x2C;
// Payload words of a frame-start or frame-end short packet.
inline constexpr std::uint32_t short_packet_words = 4;
}  // namespace line_layout

// One channel's image: `lines` rows of `words_per_line` words each.
struct line_channel {
  std::span<const std::uint16_t> words;
  std::uint32_t words_per_line = 0;
};

struct line_layout_options {
  bool packet_framing = false;
  // 0: channels at multiples of 256 words with at least 32 zero words
  // between; 1: multiples of 128 with at least 16.
  int header_kind = 0;
};

// The pixel area of one frame: width the longest line in words (header
// included), height the lines of that width the layout needs; `words`
// holds width x height words, zero past the layout.
struct laid_out_frame {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint16_t> words;
};

// Throws std::invalid_argument when a channel's words are not whole lines,
// a line is empty or longer than 24 bits allow, or the frame outgrows the
// 16-bit width and height of the frame header.
laid_out_frame lay_out_lines(std::span<const line_channel> channels, std::uint32_t frame_number,
                             const line_layout_options& options);

// One channel given as bytes, `row_bytes` a line (a module's part): the
// bytes of a line are its words low byte first, each line padded with zero
// bytes to whole words and a last line cut short to the length of the
// others. Laid out straight from the bytes into the storage of `room` (a
// frame's words no longer needed); the same refusals.
struct byte_lines {
  std::span<const std::uint8_t> bytes;
  std::size_t row_bytes = 0;
};
laid_out_frame lay_out_byte_lines(const byte_lines& channel, std::uint32_t frame_number,
                                  const line_layout_options& options, std::vector<std::uint16_t> room = {});

}  // namespace sim
