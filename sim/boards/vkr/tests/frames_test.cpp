#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "devpipe/devpipe_frame.h"
#include "module_parts.h"
#include "sim/host_commands.h"
#include "sim/make_module.h"
#include "sim/mode_table.h"

namespace sim {
namespace {

using testing::board_test;
using testing::le;
using testing::read_frame;
using tq::usb::transfer_status;

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

// The module's registers as the host reaches them through the board.
host::register_port module_port(vkr_board& board, const module& carried) {
  return {[&board](std::uint32_t apb, std::span<std::uint8_t> out) {
            return board.i2c_read(30, apb, out) == i2c_answer::ack;
          },
          [&board](std::uint32_t apb, std::span<const std::uint8_t> data) {
            return board.i2c_write(30, apb, data) == i2c_answer::ack;
          },
          &carried.family(), carried.sensor_slave()};
}

class frames_test : public board_test {
 protected:
  using plugged_board = testing::plugged_board;

  plugged_board streaming_board(vkr_board_options options) {
    auto plugged = plug(vkr210_config, options);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(plugged.request(DEVPIPE_REQUEST_START, 0, 0, none).status, transfer_status::ok);
    return plugged;
  }

  // One letter a frame read: B for a broken header signature, G for a good
  // one.
  static std::string header_kinds(plugged_board& plugged, std::size_t frames) {
    std::string kinds;
    for (std::size_t i = 0; i < frames; ++i) {
      const auto frame = read_frame(plugged, 4096);
      kinds += frame.size() >= 4 && std::string(frame.begin(), frame.begin() + 4) == "QUIL" ? 'G' : 'B';
    }
    return kinds;
  }

  static vkr_board_options free_running(std::uint16_t width, std::uint16_t height, std::uint16_t packet) {
    vkr_board_options options;
    options.width = width;
    options.height = height;
    options.max_packet_size = packet;
    options.frame_rate.reset();
    return options;
  }
};

// A frame byte for byte as the frame table lays it: header, pixels of the
// test pattern, footer, trailer (the counter with bit 31 inverted, then 0)
// and, when the frame fills whole packets, the 4 escape bytes.
TEST_F(frames_test, golden_frames_with_and_without_the_escape) {
  struct golden_case {
    std::uint16_t width;
    std::uint16_t packet;
    std::size_t wire;
  };
  for (const auto& c : {golden_case{242, 512, 516}, golden_case{498, 1024, 1028}, golden_case{242, 1024, 512},
                        golden_case{2034, 1024, 4100}}) {
    auto plugged = streaming_board(free_running(c.width, 1, c.packet));
    for (std::uint32_t number = 0; number < 2; ++number) {
      const auto frame = read_frame(plugged, 8192);
      SCOPED_TRACE(::testing::Message() << c.width << " pixels at " << c.packet << ", frame " << number);
      ASSERT_EQ(frame.size(), c.wire);
      std::vector<std::uint8_t> expected{'Q', 'U', 'I', 'L'};
      for (const auto& bytes : {le(c.width, 2), le(1, 2), le(number, 4)}) {
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const auto pixel = le((x + number) & 0xFFFF, 2);
        expected.insert(expected.end(), pixel.begin(), pixel.end());
      }
      for (const auto& bytes : {le(0xA6B1B0AC, 4), le(number, 4), le(number ^ 0x80000000u, 4), le(0, 4)}) {
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
      expected.resize(c.wire, 0);
      EXPECT_EQ(frame, expected);
    }
  }
}

// Reads of the host's size, never crossing a frame's end: the last read of
// a frame is short, the next read starts the next frame.
TEST_F(frames_test, reads_never_cross_a_frame_end) {
  auto plugged = streaming_board(free_running(640, 480, 1024));
  std::vector<std::size_t> reads;
  const auto first = read_frame(plugged, 65536, &reads);
  EXPECT_EQ(first.size(), 614428u);
  ASSERT_EQ(reads.size(), 10u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(reads[i], 65536u) << i;
  EXPECT_EQ(reads.back(), 614428u - 9 * 65536);
  const auto second = read_frame(plugged, 65536);
  ASSERT_GE(second.size(), 12u);
  EXPECT_EQ(std::string(second.begin(), second.begin() + 4), "QUIL");
  EXPECT_EQ(u32_at(second, 8), 1u);
}

// The FIFO keeps whole frames; frames made while it is full are dropped
// whole and counted, and their numbers are skipped. Each frame keeps its
// own pixels while the frames after it are made (the board reuses a frame's
// words only once the FIFO has let go of them).
TEST_F(frames_test, a_full_fifo_drops_whole_frames) {
  vkr_board_options options;
  options.width = 16;
  options.height = 2;
  options.fifo_frames = 2;
  options.frame_rate = 100.0;
  auto plugged = streaming_board(options);
  tq::clock::sleep_for(std::chrono::milliseconds(105));  // ten frame periods
  const auto expect_own_pattern = [](const std::vector<std::uint8_t>& frame) {
    ASSERT_GE(frame.size(), 12u + 32 * 2);
    const auto number = u32_at(frame, 8);
    for (std::uint32_t i = 0; i < 32; ++i) {
      const std::uint32_t pixel = u16_at(frame, 12 + 2 * i);
      EXPECT_EQ(pixel, (i + number) & 0xFFFF) << "frame " << number << " pixel " << i;
    }
  };
  const auto first = read_frame(plugged, 4096);
  EXPECT_EQ(u32_at(first, 8), 0u) << "the FIFO keeps the oldest whole frames";
  expect_own_pattern(first);
  const auto second = read_frame(plugged, 4096);
  EXPECT_EQ(u32_at(second, 8), 1u);
  expect_own_pattern(second);
  const auto third_frame = read_frame(plugged, 4096);
  const auto third = u32_at(third_frame, 8);
  EXPECT_GE(third, 10u) << "frames 2 to 9 were made while the FIFO was full";
  expect_own_pattern(third_frame);
  EXPECT_GE(plugged.board->frames_dropped(), third - 2) << "every number skipped is a frame dropped";
}

// Frames come at the board's rate on the project clock: frame n is made
// n + 1 periods after the start, and never read before.
TEST_F(frames_test, frames_are_paced_on_the_project_clock) {
  vkr_board_options options;
  options.width = 16;
  options.height = 2;
  options.frame_rate = 50.0;
  const auto start = tq::clock::now();
  auto plugged = streaming_board(options);
  std::uint32_t last = 0;
  for (int read = 0; read < 5; ++read) {
    const auto number = u32_at(read_frame(plugged, 4096), 8);
    EXPECT_TRUE(read == 0 || number > last);
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(20) * (number + 1)) << "frame " << number;
    last = number;
  }
}

TEST_F(frames_test, rates_not_above_zero_and_an_empty_fifo_are_refused) {
  for (const double rate : {0.0, -30.0, std::nan("")}) {
    vkr_board_options options;
    options.frame_rate = rate;
    EXPECT_THROW(vkr_board(vkr210_config, options), std::invalid_argument) << rate;
    vkr_board board(vkr210_config);
    EXPECT_THROW(board.set_frame_rate(rate), std::invalid_argument) << rate;
  }
  vkr_board_options options;
  options.fifo_frames = 0;
  EXPECT_THROW(vkr_board(vkr210_config, options), std::invalid_argument);
}

// Board faults on frames, each on the next frame made.
TEST_F(frames_test, broken_frames) {
  struct fault_case {
    vkr_frame_fault fault;
    const char* name;
  };
  const std::uint16_t width = 100;
  const std::size_t whole = 2 * width + 28;
  for (const auto& c :
       {fault_case{vkr_frame_fault::bad_header_signature, "header"},
        fault_case{vkr_frame_fault::bad_footer_signature, "footer"},
        fault_case{vkr_frame_fault::footer_number, "footer number"},
        fault_case{vkr_frame_fault::declared_size, "declared size"},
        fault_case{vkr_frame_fault::truncated, "truncated"}, fault_case{vkr_frame_fault::dropped, "dropped"}}) {
    SCOPED_TRACE(c.name);
    auto plugged = streaming_board(free_running(width, 1, 512));
    plugged.board->break_frame(c.fault);
    const auto frame = read_frame(plugged, 4096);
    const auto next = read_frame(plugged, 4096);
    ASSERT_GE(frame.size(), 12u);
    const bool header_good = std::string(frame.begin(), frame.begin() + 4) == "QUIL";
    EXPECT_EQ(header_good, c.fault != vkr_frame_fault::bad_header_signature);
    EXPECT_EQ(std::string(next.begin(), next.begin() + 4), "QUIL") << "the next frame is whole";
    EXPECT_EQ(next.size(), whole);
    switch (c.fault) {
      case vkr_frame_fault::bad_footer_signature:
        EXPECT_NE(u32_at(frame, 12 + 2 * width), 0xA6B1B0ACu);
        break;
      case vkr_frame_fault::footer_number:
        EXPECT_NE(u32_at(frame, 16 + 2 * width), u32_at(frame, 8));
        break;
      case vkr_frame_fault::declared_size:
        EXPECT_EQ(frame[6], 2) << "one line more than sent";
        break;
      case vkr_frame_fault::truncated:
        EXPECT_LT(frame.size(), whole);
        break;
      case vkr_frame_fault::dropped:
        EXPECT_EQ(u32_at(frame, 8), 1u) << "frame 0 never came";
        break;
      case vkr_frame_fault::bad_header_signature:
        break;
    }
    if (c.fault != vkr_frame_fault::truncated) {
      EXPECT_EQ(frame.size(), whole);
    }
  }
}

// Runs of broken frames, each set up in one call and counted from it
// however many frames the host read before.
TEST_F(frames_test, runs_of_broken_frames) {
  struct run_case {
    const char* name;
    int read_before;
    std::uint64_t k;
    std::optional<std::uint64_t> count;
    std::string frames;  // after the call: B a broken header, G a good one
  };
  for (const auto& c : {run_case{"the next three", 0, 1, 3, "BBBGG"},
                        run_case{"two from the third, after two frames", 2, 3, 2, "GGBBG"},
                        run_case{"every frame from the second", 1, 2, std::nullopt, "GBBBBBBBBBBB"},
                        run_case{"an empty run", 0, 1, 0, "GG"}}) {
    SCOPED_TRACE(c.name);
    auto plugged = streaming_board(free_running(100, 1, 512));
    for (int i = 0; i < c.read_before; ++i) read_frame(plugged, 4096);
    plugged.board->break_frames(vkr_frame_fault::bad_header_signature, c.k, c.count);
    EXPECT_EQ(header_kinds(plugged, c.frames.size()), c.frames);
  }
}

// A frame the board makes between two registrations shifts the later one
// (each counts from its own call) and leaves a whole frame between them; a
// run registered in one call has no such gap.
TEST_F(frames_test, a_frame_made_between_two_registrations_opens_a_gap_a_run_has_none) {
  auto plugged = streaming_board(free_running(100, 1, 512));
  plugged.board->break_frame(vkr_frame_fault::bad_header_signature, 1);
  EXPECT_EQ(header_kinds(plugged, 1), "B");
  plugged.board->break_frame(vkr_frame_fault::bad_header_signature, 2);
  EXPECT_EQ(header_kinds(plugged, 3), "GBG") << "the gap";

  plugged.board->break_frames(vkr_frame_fault::bad_header_signature, 1, 2);
  EXPECT_EQ(header_kinds(plugged, 3), "BBG");
}

TEST_F(frames_test, untouched_pixels_and_the_deadbeef_trailer) {
  auto options = free_running(100, 1, 512);
  options.pixels_untouched = true;
  options.deadbeef_trailer = true;
  auto plugged = streaming_board(options);
  std::vector<std::uint8_t> buffer(4096, 0x55);
  const auto result = plugged.read(buffer);
  ASSERT_EQ(result.transferred, 228u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "QUIL");
  EXPECT_TRUE(std::all_of(buffer.begin() + 12, buffer.begin() + 212, [](auto b) { return b == 0x55; }));
  EXPECT_EQ(u32_at(buffer, 212), 0xA6B1B0ACu);
  EXPECT_EQ(u32_at(buffer, 220), 0xDEADBEEFu);
}

// A counter word set by the test replaces the frame counter's in the
// trailer of every later frame, until it is cleared.
TEST_F(frames_test, trailer_counter_set_by_the_test) {
  auto plugged = streaming_board(free_running(100, 1, 512));
  constexpr std::size_t trailer = 12 + 200 + 8;
  EXPECT_EQ(u32_at(read_frame(plugged, 4096), trailer), 0x80000000u);
  plugged.board->set_trailer_counter(0x80000005u);
  EXPECT_EQ(u32_at(read_frame(plugged, 4096), trailer), 0x80000005u);
  EXPECT_EQ(u32_at(read_frame(plugged, 4096), trailer), 0x80000005u);
  plugged.board->set_trailer_counter(std::nullopt);
  EXPECT_EQ(u32_at(read_frame(plugged, 4096), trailer), 0x80000003u);
}

// The VKR210's line-layout option: the test pattern as channels of lines.
TEST_F(frames_test, vkr210_line_layout_option) {
  auto options = free_running(8, 3, 512);
  options.line_layout = line_layout_options{false, 0};
  options.layout_channels = 2;
  auto plugged = streaming_board(options);
  const auto frame = read_frame(plugged, 8192);
  std::vector<std::uint16_t> pattern(24);
  for (std::uint16_t i = 0; i < 24; ++i) pattern[i] = i;
  const std::vector<line_channel> channels(2, line_channel{pattern, 8});
  const auto laid = lay_out_lines(channels, 0, {false, 0});
  ASSERT_EQ(frame.size(), devpipe_frame_length(laid.words.size()));
  EXPECT_EQ(u16_at(frame, 4), laid.width);
  EXPECT_EQ(u16_at(frame, 6), laid.height);
  EXPECT_EQ(std::memcmp(frame.data() + 12, laid.words.data(), 2 * laid.words.size()), 0);
}

TEST_F(frames_test, stop_empties_the_fifo_and_unplug_ends_streaming) {
  auto plugged = streaming_board(free_running(100, 1, 512));
  std::vector<std::uint8_t> buffer(64);
  ASSERT_EQ(plugged.read(buffer).transferred, 64u) << "a frame begun";
  std::vector<std::uint8_t> none;
  ASSERT_EQ(plugged.request(DEVPIPE_REQUEST_STOP, 0, 0, none).status, transfer_status::ok);
  EXPECT_EQ(plugged.read(buffer, std::chrono::milliseconds(50)).status, transfer_status::timeout) << "later reads wait";
  ASSERT_EQ(plugged.request(DEVPIPE_REQUEST_START, 0, 0, none).status, transfer_status::ok);
  ASSERT_EQ(plugged.read(buffer).transferred, 64u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "QUIL") << "streaming restarts at a frame boundary";

  plugged.board->unplug_at_read(2);
  EXPECT_EQ(plugged.read(buffer).status, transfer_status::ok);
  EXPECT_EQ(plugged.read(buffer).status, transfer_status::no_device);
  EXPECT_FALSE(plugged.board->streaming());
}

// Register traffic from two threads while a third reads frames: each
// thread reads back its own register, and the stream goes on whole.
TEST_F(frames_test, register_traffic_from_two_threads_while_streaming) {
  auto plugged = streaming_board(free_running(100, 1, 512));
  auto& board = *plugged.board;
  const auto traffic = [&board](std::uint32_t address) {
    for (std::uint32_t n = 0; n < 200; ++n) {
      const auto value = le(n * 7 + address, 4);
      ASSERT_EQ(board.i2c_write(16, address, value), i2c_answer::ack);
      std::vector<std::uint8_t> back(4);
      ASSERT_EQ(board.i2c_read(16, address, back), i2c_answer::ack);
      ASSERT_EQ(back, value);
    }
  };
  std::thread first(traffic, 0x40500);
  std::thread second(traffic, 0x40540);
  for (std::uint32_t n = 0; n < 20; ++n) {
    const auto frame = read_frame(plugged, 4096);
    ASSERT_EQ(frame.size(), 228u);
    EXPECT_EQ(u32_at(frame, 8), n);
  }
  first.join();
  second.join();
}

// The VKR610 streams its module's parts: every part while the board
// streams becomes one frame, one framed channel with a line per row.
TEST_F(frames_test, vkr610_frames_carry_the_module_parts) {
  const auto carried = make_module("tq720a");
  auto plugged = plug(vkr610_config, {}, carried);
  const auto& mode = family_modes("tq720a").front();
  testing::part_recorder parts(*carried, (mode.width * mode.bytes_per_pixel + 1) / 2);
  std::vector<std::uint8_t> none;
  ASSERT_EQ(plugged.request(DEVPIPE_REQUEST_START, 0, 0, none).status, transfer_status::ok);

  const auto port = module_port(*plugged.board, *carried);
  ASSERT_TRUE(host::start_streaming(port, mode.uid));
  for (int n = 0; n < 3; ++n) {
    const auto frame = read_frame(plugged, 1 << 20);
    ASSERT_GT(frame.size(), 28u);
    const auto pixels = std::size_t{u16_at(frame, 4)} * u16_at(frame, 6);
    EXPECT_EQ(frame.size(), devpipe_wire_length(devpipe_frame_length(pixels), 1024));
    EXPECT_TRUE(parts.carries_a_part(frame)) << "frame " << n << " is no part the module produced";
  }
  ASSERT_TRUE(host::stop_streaming(port));
}

// A process may end while a module still streams into its board: the
// module's generator thread goes on through the static destructors, so what
// it reads there must outlive them. The child registers its exit handler
// before it first reads a mode, so the handler runs after the mode tables
// would have been destroyed, and takes whole frames made meanwhile.
testing::plugged_board* board_at_exit = nullptr;

void take_frames_while_exiting() {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (int frames = 0; frames < 3;) {
    const auto result = board_at_exit->read(buffer);
    if (!result.ok()) std::_Exit(2);
    if (result.transferred < buffer.size()) ++frames;
  }
}

TEST_F(frames_test, a_process_ending_while_the_module_streams_exits_cleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(take_frames_while_exiting);
        const auto carried = make_module("tq720a");
        board_at_exit = new testing::plugged_board(plug(vkr610_config, {}, carried));
        std::vector<std::uint8_t> none;
        if (board_at_exit->request(DEVPIPE_REQUEST_START, 0, 0, none).status != transfer_status::ok) std::_Exit(3);
        const auto port = module_port(*board_at_exit->board, *carried);
        if (!host::start_streaming(port, family_modes("tq720a").front().uid)) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sim
