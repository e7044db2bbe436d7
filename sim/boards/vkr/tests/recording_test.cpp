/*
 * Drives a VKR210 board's recording registers over I2C and checks the outcome in the frames read
 * back, in a plain-pixel variant (cobalt registers) and a line-layout variant (garnet registers).
 * Each test plugs in a streaming board, writes commands between frame reads and compares register
 * counts with the number of frames it read. Replayed frames are recognised by content: pixel
 * values in one variant, the number in the first line header in the other. The outer frame header
 * keeps counting during playback, which separates a replay from a stalled stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "board_fixture.h"
#include "sim/vkr_recording.h"

namespace sim {
namespace {

using testing::board_test;
using testing::le;
using testing::plugged_board;
using testing::read_frame;
namespace rec = vkr_recording_register;

// Low byte first; `at` throws on a frame too short for the offset instead of reading past its end.
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
std::uint32_t header_number(const std::vector<std::uint8_t>& frame) {
  std::uint32_t number = 0;
  std::memcpy(&number, frame.data() + 8, 4);
  return number;
}
// The first line header's number of a line-layout frame (words 6 and 7 of
// the pixel area, the high half first).
std::uint32_t line_number(const std::vector<std::uint8_t>& frame) {
  // The first 12 is the frame header's length and the second is word 6 in bytes, so the halves sit
  // at bytes 24 and 26. Words 0x0001 and 0x0002 give 0x00010002.
  return std::uint32_t{u16_at(frame, 12 + 12)} << 16 | u16_at(frame, 12 + 14);
}

class recording_test : public board_test {
 protected:
  // Clearing the frame rate leaves frames unpaced, so tests can count them by reads rather than by
  // time. Recording is added before the start request, so it is in place from the first frame. An
  // empty `polls` means the status bit never shows.
  plugged_board streaming(bool garnet, std::optional<std::uint32_t> polls = 1) {
    vkr_board_options options;
    options.garnet = garnet;
    options.width = 8;
    options.height = 2;
    options.max_packet_size = 512;
    options.frame_rate.reset();
    // `line_number` needs this layout: without it, the words it reads would be ordinary pixels.
    if (garnet) options.line_layout = line_layout_options{false, 0};
    auto plugged = plug(vkr210_config, options);
    add_vkr_recording(*plugged.board, {polls});
    std::vector<std::uint8_t> none;
    EXPECT_EQ(plugged.request(DEVPIPE_REQUEST_START, 0, 0, none).status, tq::usb::transfer_status::ok);
    return plugged;
  }

  // A failed ASSERT here leaves only this helper; the calling test carries on.
  static void write(vkr_board& board, std::uint32_t address, std::uint64_t value, unsigned bytes = 1) {
    ASSERT_EQ(board.i2c_write(16, address, le(value, bytes)), i2c_answer::ack) << std::hex << address;
  }
  // Assembles little-endian bytes, so `count` must not exceed 8.
  static std::uint64_t read(vkr_board& board, std::uint32_t address, unsigned count = 1) {
    std::vector<std::uint8_t> bytes(count);
    EXPECT_EQ(board.i2c_read(16, address, bytes), i2c_answer::ack) << std::hex << address;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
  }
  static void skip_frames(plugged_board& plugged, int count) {
    for (int i = 0; i < count; ++i) read_frame(plugged, 8192);
  }
};

// Channel 1 counts the frames made while its enable bit is set; channel 0
// stays at 0. Playback sends the chosen recorded frame's pixels again while
// the frame header's number goes on.
TEST_F(recording_test, cobalt_counts_per_channel_and_plays_a_recorded_frame_back) {
  auto plugged = streaming(false);
  auto& board = *plugged.board;
  skip_frames(plugged, 2);
  // The offset of 4 selects channel 1's 32-bit counter, cleared before its enable bit (0x02) is
  // set.
  write(board, rec::cobalt_count + 4, 0, 4);
  write(board, rec::cobalt_enable, 0x02);
  const auto first_recorded = read_frame(plugged, 8192);
  skip_frames(plugged, 2);
  // `first_recorded` plus the two skipped frames make 3.
  EXPECT_EQ(read(board, rec::cobalt_count + 4, 4), 3u) << "live while recording";
  write(board, rec::cobalt_enable, 0x00);
  skip_frames(plugged, 2);
  EXPECT_EQ(read(board, rec::cobalt_count + 4, 4), 3u) << "frozen once stopped";
  EXPECT_EQ(read(board, rec::cobalt_count, 4), 0u);

  write(board, rec::cobalt_play_frame + 4, 1, 4);
  write(board, rec::cobalt_playback, 1 << 4 | 1);
  const auto a = read_frame(plugged, 8192);
  const auto b = read_frame(plugged, 8192);
  const auto recorded_first_pixel = u16_at(first_recorded, 12);
  // Recorded frames are numbered from 0 and the pattern's first pixel equals the frame number.
  // After two skipped frames the recording starts at pixel value 2, so recorded frame 1 begins
  // with 3.
  EXPECT_EQ(u16_at(a, 12), recorded_first_pixel + 1) << "the pattern of recorded frame 1";
  EXPECT_EQ(u16_at(b, 12), recorded_first_pixel + 1);
  EXPECT_EQ(header_number(b), header_number(a) + 1);

  write(board, rec::cobalt_playback, 0);
  const auto live = read_frame(plugged, 8192);
  EXPECT_EQ(u16_at(live, 12), static_cast<std::uint16_t>(header_number(live)));
}

// The status bit a command sets shows at the chosen poll of 0x41011, or
// never.
TEST_F(recording_test, garnet_status_shows_after_the_set_number_of_polls) {
  struct poll_case {
    std::optional<std::uint32_t> polls;
    int shown_at;  // 0: not within ten reads
  };
  for (const auto& c : {poll_case{1, 1}, poll_case{3, 3}, poll_case{std::nullopt, 0}}) {
    auto plugged = streaming(true, c.polls);
    auto& board = *plugged.board;
    write(board, rec::garnet_command, 0x08);
    write(board, rec::garnet_command, 0x01);
    int shown_at = 0;
    // Stops at the first read showing the bit. With `polls` 3, two reads come back clear and the
    // third sets `shown_at` to 3; with none, it stays 0.
    for (int poll = 1; poll <= 10 && shown_at == 0; ++poll) {
      if ((read(board, rec::garnet_status) & 0x01) != 0) shown_at = poll;
    }
    EXPECT_EQ(shown_at, c.shown_at) << (c.polls ? static_cast<int>(*c.polls) : -1);
  }
}

// Recording, its count minus one, and playback of a recorded frame whose
// first line header carries the recorded frame's number again, beside
// bit 6 of 0x41010 and the frame at 0x41012.
TEST_F(recording_test, garnet_records_counts_and_replays_the_line_frame_number) {
  auto plugged = streaming(true);
  auto& board = *plugged.board;
  skip_frames(plugged, 1);
  write(board, rec::garnet_command, 0x08);
  write(board, rec::garnet_command, 0x01);
  EXPECT_EQ(read(board, rec::garnet_status), 0x01u);
  const auto first_recorded = read_frame(plugged, 8192);
  skip_frames(plugged, 3);
  write(board, rec::garnet_command, 0x03);
  EXPECT_EQ(read(board, rec::garnet_status), 0x04u);
  // The register holds 3 for four recorded frames: `first_recorded` and the three skipped.
  EXPECT_EQ(read(board, rec::garnet_count, 2) + 1, 4u);

  write(board, rec::garnet_play_frame, 2, 2);
  write(board, rec::garnet_command, 0x43);
  const auto a = read_frame(plugged, 8192);
  const auto b = read_frame(plugged, 8192);
  // Play frame 2 is the third one recorded. One frame was skipped beforehand, so recording began
  // at number 1 and the replay carries 3.
  EXPECT_EQ(line_number(a), line_number(first_recorded) + 2);
  EXPECT_EQ(line_number(b), line_number(a));
  EXPECT_EQ(header_number(b), header_number(a) + 1);
  EXPECT_EQ(read(board, rec::garnet_command) & 0x40, 0x40u);
  EXPECT_EQ(read(board, rec::garnet_play_frame, 2), 2u);

  write(board, rec::garnet_command, 0x00);
  write(board, rec::garnet_command, 0x08);
  const auto live = read_frame(plugged, 8192);
  // In live frames both numbers agree again, so playback has ended.
  EXPECT_EQ(line_number(live), header_number(live));
  EXPECT_EQ(read(board, rec::garnet_status), 0u);
}

}  // namespace
}  // namespace sim
