#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lynx_fixture.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::lynx_test;
using testing::plugged_lynx;
using tq::usb::transfer_status;

struct frame_shape {
  std::uint16_t width = 8;
  std::uint16_t height = 4;
  unsigned bits = 16;
  bool markers = false;
};

std::size_t sample_bytes(unsigned bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// The whole transfer of frame f, written out from the layout the board
// documents: header fields, image bytes from 512, zero padding to 1024s.
std::vector<std::uint8_t> expected_frame(const frame_shape& s, std::uint32_t f) {
  const std::size_t sample = sample_bytes(s.bits);
  const std::size_t marker = s.markers ? (s.bits <= 8 ? 4 : 8) : 0;
  const std::size_t line = s.width * sample;
  const std::size_t size = line * s.height + 2 * marker;
  std::vector<std::uint8_t> bytes((size + 512 + 1023) / 1024 * 1024, 0);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
  bytes[4] = static_cast<std::uint8_t>(line);
  bytes[5] = static_cast<std::uint8_t>(line >> 8);
  std::memcpy(&bytes[12], "LYNX", 4);
  auto* image = &bytes[512];
  std::copy_n(lynx_start_marker.begin(), marker, image);
  std::copy_n(lynx_end_marker.begin(), marker, image + size - marker);
  for (std::size_t y = 0; y < s.height; ++y) {
    for (std::size_t x = 0; x < s.width; ++x) {
      const std::uint64_t value = (x + y * s.width + f) & ((std::uint64_t{1} << s.bits) - 1);
      for (std::size_t b = 0; b < sample; ++b)
        image[marker + y * line + x * sample + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return bytes;
}

std::uint8_t code_of(unsigned bits) {
  constexpr std::array<unsigned, 8> table{0, 24, 8, 10, 12, 14, 16, 20};
  return static_cast<std::uint8_t>(std::find(table.begin(), table.end(), bits) - table.begin());
}

std::uint32_t number_of(const std::vector<std::uint8_t>& frame, const frame_shape& s) {
  // Sample (0, 0) is f itself while f is below 2^bits.
  std::uint32_t f = 0;
  const std::size_t marker = s.markers ? (s.bits <= 8 ? 4 : 8) : 0;
  std::memcpy(&f, &frame[512 + marker], sample_bytes(s.bits));
  return f;
}

class lynx_frames_test : public lynx_test {
 protected:
  // A board in firmware mode with preview on; period in 50 MHz counts.
  plugged_lynx streaming(const frame_shape& s, std::uint32_t period = 0, bool untouched = false) {
    auto options = in_firmware();
    options.width = s.width;
    options.height = s.height;
    options.bit_depth_code = code_of(s.bits);
    options.markers = s.markers;
    options.frame_period = period;
    options.pixels_untouched = untouched;
    auto lynx = plug(options);
    lynx.fpga_write(lynx301_model.preview_register, 2);
    return lynx;
  }
  static std::vector<std::uint8_t> read_frame(plugged_lynx& lynx, std::size_t ask = 1 << 20,
                                              transfer_status expected = transfer_status::ok) {
    std::vector<std::uint8_t> buffer(ask, 0xAB);
    const auto r = lynx.read(lynx_frame_in, buffer,
                             expected == transfer_status::timeout ? tq::clock::duration(testing::short_timeout)
                                                                  : tq::clock::duration(testing::request_timeout));
    EXPECT_EQ(r.status, expected);
    buffer.resize(r.transferred);
    return buffer;
  }
};

// A read never crosses the end of a frame: each frame is its own transfer.
TEST_F(lynx_frames_test, golden_frames_of_each_sample_width_and_marker_setting) {
  const std::vector<frame_shape> shapes{
      {8, 4, 16, false}, {8, 4, 16, true}, {300, 3, 8, false}, {300, 3, 8, true},
      {8, 4, 10, false}, {8, 4, 20, true}, {8, 4, 24, false},  {700, 2, 16, false},
  };
  for (const auto& s : shapes) {
    auto lynx = streaming(s);
    EXPECT_EQ(read_frame(lynx), expected_frame(s, 0)) << s.width << "x" << s.height << " " << s.bits << " bits";
    EXPECT_EQ(read_frame(lynx), expected_frame(s, 1)) << s.bits << " bits";
  }
}

// Pieces that end inside a marker or a sample join up to the golden frame.
TEST_F(lynx_frames_test, reads_are_served_in_the_lengths_asked) {
  struct pieces_case {
    frame_shape shape;
    std::vector<std::size_t> asks;
  };
  const std::vector<pieces_case> cases{
      {{700, 2, 16, true}, {100, 924, 1000, 5000}},      // 2816 image bytes: a 4096-byte transfer
      {{301, 3, 20, true}, {515, 2, 3, 1001, 7, 5000}},  // ends inside the start marker and inside samples
      {{13, 1, 24, true}, {512, 53, 8, 1, 5000}},        // ends inside a sample, then inside the end marker
      {{300, 3, 8, false}, {600, 1, 5000}},
  };
  for (const auto& c : cases) {
    auto lynx = streaming(c.shape);
    const auto expected = expected_frame(c.shape, 0);
    std::vector<std::uint8_t> whole;
    for (const std::size_t ask : c.asks) {
      const auto piece = read_frame(lynx, ask);
      EXPECT_EQ(piece.size(), std::min<std::size_t>(ask, expected.size() - whole.size()));
      whole.insert(whole.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(whole, expected) << c.shape.width << "x" << c.shape.height << " " << c.shape.bits << " bits";
  }
}

TEST_F(lynx_frames_test, frames_flow_only_while_preview_holds_2) {
  const frame_shape s{};
  auto options = in_firmware(lynx100_model);
  options.width = s.width;
  options.height = s.height;
  options.frame_period = 0;
  auto lynx = plug(options);
  read_frame(lynx, 1024, transfer_status::timeout);
  for (const std::uint8_t value : {0, 1}) {
    lynx.fpga_write(lynx100_model.preview_register, value);
    read_frame(lynx, 1024, transfer_status::timeout);
  }
  lynx.fpga_write(lynx100_model.preview_register, 2);
  EXPECT_EQ(read_frame(lynx), expected_frame(s, 0));
  lynx.fpga_write(lynx100_model.preview_register, 1);
  read_frame(lynx, 1024, transfer_status::timeout);
}

// Switching on and a reset of 0x81 start again at a frame boundary.
TEST_F(lynx_frames_test, pipe_reset_restarts_at_a_frame_boundary) {
  const frame_shape s{700, 2, 16, false};
  auto lynx = streaming(s);
  read_frame(lynx, 512);
  ASSERT_EQ(lynx.handle->reset_pipe(lynx_frame_in), transfer_status::ok);
  EXPECT_EQ(read_frame(lynx), expected_frame(s, 1));
}

// Frames come one period / 50 MHz apart on the project clock, never earlier.
TEST_F(lynx_frames_test, frames_are_paced_by_the_frame_period) {
  const frame_shape s{};
  constexpr std::uint32_t period = 500'000;  // 10 ms
  const auto start = tq::clock::now();       // before preview goes on
  auto lynx = streaming(s, period);
  std::uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    const auto frame = read_frame(lynx);
    const auto f = number_of(frame, s);
    EXPECT_EQ(frame, expected_frame(s, f));
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(10) * (f + 1));
    if (i > 0) {
      EXPECT_GT(f, last);
    }
    last = f;
  }
}

// Besides the frame being sent the board keeps one finished frame; older
// ones are dropped whole, and the numbers count them.
TEST_F(lynx_frames_test, a_slow_reader_loses_whole_frames_and_they_are_counted) {
  // 24-bit samples carry the frame number far: at a project millisecond a
  // frame the fast test clock makes 16-bit numbers wrap in 65 real ms, which a
  // loaded machine spends before the first read.
  const frame_shape s{8, 4, 24, false};
  auto lynx = streaming(s, 50'000);  // 1 ms
  const auto first = number_of(read_frame(lynx), s);
  tq::clock::sleep_for(20ms);
  const auto waiting = read_frame(lynx);
  const auto f = number_of(waiting, s);
  EXPECT_EQ(waiting, expected_frame(s, f));
  EXPECT_GT(f, first + 1);
  EXPECT_GE(lynx.board->frames_dropped(), f - first - 1);  // the board goes on making frames
  EXPECT_GE(lynx.board->frames_made(), f + 1);
}

TEST_F(lynx_frames_test, untouched_pixels_keep_the_buffer_beyond_the_header) {
  const frame_shape s{};
  auto lynx = streaming(s, 0, true);
  const auto frame = read_frame(lynx);
  auto expected = expected_frame(s, 0);
  std::fill(expected.begin() + 512, expected.end(), 0xAB);
  EXPECT_EQ(frame, expected);
}

TEST_F(lynx_frames_test, header_faults_and_truncation_hit_the_frames_asked) {
  const frame_shape s{};
  struct fault_case {
    lynx_header_fault fault;
    std::size_t at;  // header offset that changes
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<fault_case> cases{
      {{.bad_signature = true}, 12, {'X', 'N', 'Y', 'L'}},
      {{.frame_size = 96}, 0, {96, 0, 0, 0}},
      {{.frame_size = 0}, 0, {0, 0, 0, 0}},
      {{.frame_size = 0x10000001}, 0, {1, 0, 0, 0x10}},
      {{.line_bytes = 0}, 4, {0, 0}},
  };
  for (const auto& c : cases) {
    auto lynx = streaming(s);
    lynx.board->corrupt_headers(c.fault, 2);
    for (std::uint32_t f = 0; f < 3; ++f) {
      auto expected = expected_frame(s, f);
      if (f < 2) std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.at));
      EXPECT_EQ(read_frame(lynx), expected) << f;
    }
  }
  auto lynx = streaming(s);
  lynx.board->truncate_frame(600, 2);
  EXPECT_EQ(read_frame(lynx, 1024), expected_frame(s, 0));
  auto cut = expected_frame(s, 1);
  cut.resize(600);
  EXPECT_EQ(read_frame(lynx, 1024), cut);
  EXPECT_EQ(read_frame(lynx, 1024), expected_frame(s, 2));
}

}  // namespace
}  // namespace sim
