#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kite_fixture.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using testing::kite_test;
using testing::plugged_kite;
using tq::usb::transfer_status;

class kite_frames_test : public kite_test {
 protected:
  // A small board: 8 x 4 pixels, 64 bytes of data, one 1024-byte block.
  static kite_board_options small(std::optional<double> rate = 100.0) {
    kite_board_options options;
    options.width = 8;
    options.height = 4;
    options.frame_rate = rate;
    return options;
  }
};

std::uint32_t counter_of(const std::vector<std::uint8_t>& frame) {
  std::uint32_t counter = 0;
  std::memcpy(&counter, frame.data(), sizeof counter);
  return counter;
}

// Pixel (x, y) of frame f is (x + y * width + f) mod 65536, little-endian,
// after the counter; the rest of the block is zero.
std::vector<std::uint8_t> expected_frame(std::uint32_t f, std::size_t pixel_bytes, std::size_t length) {
  std::vector<std::uint8_t> bytes(length, 0);
  for (std::size_t o = 0; o < std::min(pixel_bytes, length); ++o) {
    const auto value = static_cast<std::uint16_t>(o / 2 + f);
    bytes[o] = static_cast<std::uint8_t>((o & 1) != 0 ? value >> 8 : value);
  }
  for (std::size_t o = 0; o < 4 && o < length; ++o) bytes[o] = static_cast<std::uint8_t>(f >> (8 * o));
  return bytes;
}

// Reads that should time out wait 100 ms of project time.
std::vector<std::uint8_t> read_frame(plugged_kite& kite, std::size_t length,
                                     transfer_status expected = transfer_status::ok) {
  std::vector<std::uint8_t> buffer(length, 0xAB);
  const auto r =
      kite.read(buffer, expected == transfer_status::timeout ? tq::clock::duration(100ms) : testing::request_timeout);
  EXPECT_EQ(r.status, expected);
  buffer.resize(r.transferred);
  return buffer;
}

TEST_F(kite_frames_test, one_frame_armed_by_0x00_in_whole_blocks) {
  auto kite = plug(small());
  read_frame(kite, 1024, transfer_status::timeout);  // not armed
  kite.send({0x86, {0x00}});
  EXPECT_EQ(read_frame(kite, 4096), expected_frame(0, 64, 1024));
  read_frame(kite, 1024, transfer_status::timeout);  // one frame only
  kite.send({0x86, {0x00}});
  EXPECT_EQ(read_frame(kite, 1024), expected_frame(1, 64, 1024));
  EXPECT_EQ(kite.board->frames_sent(), 2u);
}

// 0x20 runs until 0x21, paced on the project clock; a read takes what is
// left of the frame in progress.
TEST_F(kite_frames_test, continuous_capture_is_paced_until_stopped) {
  // A board that holds every frame: however late the host reads, none is
  // dropped, so the frames and their counters are exact.
  auto options = small(50.0);
  options.buffered_frames = std::numeric_limits<std::size_t>::max();
  auto kite = plug(options);
  const auto start = tq::clock::now();
  kite.send({0x86, {0x20}});
  EXPECT_EQ(read_frame(kite, 512), expected_frame(0, 64, 512));
  EXPECT_EQ(read_frame(kite, 4096).size(), 512u);
  for (std::uint32_t f = 1; f < 5; ++f) EXPECT_EQ(counter_of(read_frame(kite, 1024)), f);
  EXPECT_GE(tq::clock::now() - start, 5 * 20ms);
  kite.send({0x86, {0x21}});
  tq::clock::sleep_for(100ms);
  read_frame(kite, 1024, transfer_status::timeout);
}

// While the host does not read, the board holds a few frames and drops the
// older ones: their counter values are skipped.
TEST_F(kite_frames_test, a_slow_host_loses_frames_beyond_the_buffer) {
  auto options = small(0.1);
  options.buffered_frames = 2;
  auto kite = plug(options);
  kite.send({0x86, {0x20}});
  tq::clock::sleep_for(105s);  // ten frames due, or more on a busy machine
  // The clock all but stops (a frame period lasts months): no frame is made
  // between the two reads however slow the host.
  const tq::clock::scoped_scale held(tq::clock::max_environment_scale);
  const auto first = counter_of(read_frame(kite, 1024));
  EXPECT_GE(first, 8u);
  EXPECT_EQ(counter_of(read_frame(kite, 1024)), first + 1) << "held, not dropped";
}

TEST_F(kite_frames_test, free_running_frames_and_geometry) {
  auto kite = plug(small(std::nullopt));
  kite.send({0x86, {0x20}});
  EXPECT_EQ(read_frame(kite, 1024), expected_frame(0, 64, 1024));
  kite.board->set_data_size(1500);  // above the pixels: zero tail, two blocks
  EXPECT_EQ(read_frame(kite, 4096), expected_frame(1, 64, 2048));
  kite.board->set_image_size(16, 64);  // 2048 bytes of pixels, 1500 of them sent
  EXPECT_EQ(read_frame(kite, 4096), expected_frame(2, 1500, 2048));
  kite.board->set_data_size(0);
  read_frame(kite, 1024, transfer_status::timeout);
  EXPECT_EQ(kite.fetch(0x85), (std::array<std::uint8_t, 5>{0, 0, 0, 0, 0}));
}

// 0x22, the FIFO reset and a pipe reset each drop the frame in progress.
TEST_F(kite_frames_test, buffered_data_is_dropped) {
  auto kite = plug(small(std::nullopt));
  kite.board->set_data_size(4096);
  kite.send({0x86, {0x20}});
  const std::vector<std::function<void()>> drops{
      [&] {
        kite.send({0x86, {0x22}});
      },
      [&] { EXPECT_EQ(kite.out(0xFD, 0, 0), transfer_status::ok); },
      [&] { EXPECT_EQ(kite.handle->reset_pipe(kite_board::bulk_in_endpoint), transfer_status::ok); },
  };
  std::uint32_t f = 0;
  for (const auto& drop : drops) {
    EXPECT_EQ(counter_of(read_frame(kite, 1024)), f++);
    drop();
    EXPECT_EQ(counter_of(read_frame(kite, 4096)), f++) << "a new frame";
  }
}

TEST_F(kite_frames_test, short_frame_fault_and_benchmark_mode) {
  auto kite = plug(small(std::nullopt));
  kite.board->short_frame(1000, 2);
  kite.send({0x86, {0x20}});
  EXPECT_EQ(read_frame(kite, 1024).size(), 1024u);
  EXPECT_EQ(read_frame(kite, 1024), expected_frame(1, 64, 1000));
  EXPECT_EQ(read_frame(kite, 1024).size(), 1024u);
  bus().unplug_all();

  auto options = small(std::nullopt);
  options.pixels_untouched = true;
  auto untouched = plug(options);
  untouched.send({0x86, {0x20}});
  read_frame(untouched, 1024);
  auto frame = read_frame(untouched, 1024);
  std::vector<std::uint8_t> expected(1024, 0xAB);
  expected[0] = 1;
  expected[1] = expected[2] = expected[3] = 0;
  EXPECT_EQ(frame, expected);
}

// Bus faults come on top of the board's own: a stalled pipe fails the read,
// and the frame is still there after the pipe reset clears the stall.
TEST_F(kite_frames_test, bus_faults_on_the_frame_pipe) {
  auto kite = plug(small(std::nullopt));
  kite.send({0x86, {0x20}});
  tq::usb::fault f;
  f.match.device = kite.path;
  f.match.kind = tq::usb::transfer_kind::bulk_in;
  f.action = tq::usb::fault_action::short_transfer;
  f.short_length = 100;
  bus().faults().add(f);
  EXPECT_EQ(read_frame(kite, 1024).size(), 100u);
}

}  // namespace
}  // namespace sim
