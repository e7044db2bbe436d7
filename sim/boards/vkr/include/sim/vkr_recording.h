#pragma once

// The VKR210 board's own frame recording and playback, joined to a board
// through register hooks. A Cobalt board records per channel: enable bits
// in 0x40280, a frame count per channel at 0x402A0 + 4n that advances by one
// per frame made while the channel records, and playback through 0x40284
// (bit 0 on, bits 5..4 the channel) of the frame number at 0x402B0 + 4n. A
// Garnet board takes commands in 0x41010 (0x08 clear, 0x01 record, 0x03
// stop, 0x43 play the frame at 0x41012, 0x00 stop playing), answers its
// status in 0x41011 (bit 0 recording, bit 2 recorded) and the frames
// recorded minus one at 0x4101A/0x4101B. During playback the board sends
// the recorded frame again: its pixels and its line frame number, so a
// driver can tell the recorded frame's number from 0x41010 bit 6 and the
// offset at 0x41012.

#include <cstdint>
#include <optional>

namespace sim {

class vkr_board;

namespace vkr_recording_register {
inline constexpr std::uint32_t cobalt_enable = 0x40280;  // bit n: channel n records
inline constexpr std::uint32_t cobalt_playback = 0x40284;
inline constexpr std::uint32_t cobalt_count = 0x402A0;     // + 4n, u32
inline constexpr std::uint32_t cobalt_play_frame = 0x402B0;  // + 4n, u32
inline constexpr std::uint32_t cobalt_last = 0x402BF;
inline constexpr std::uint32_t garnet_first = 0x4100A;
inline constexpr std::uint32_t garnet_command = 0x41010;
inline constexpr std::uint32_t garnet_status = 0x41011;
inline constexpr std::uint32_t garnet_play_frame = 0x41012;  // u16
inline constexpr std::uint32_t garnet_count = 0x4101A;       // u16, frames recorded minus one
inline constexpr std::uint32_t garnet_last = 0x4101B;
}  // namespace vkr_recording_register

struct vkr_recording_options {
  // Garnet: a command's status bit shows from this read of 0x41011 on (1:
  // the first read after the command); empty: it never shows.
  std::optional<std::uint32_t> garnet_status_polls = 1;
};

// Cobalt or Garnet by the board's architecture register when called.
void add_vkr_recording(vkr_board& board, vkr_recording_options options = {});

}  // namespace sim
