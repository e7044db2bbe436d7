#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "sim/kite_board.h"
#include "tq/usb/sim_bus.h"
#include "usbdev_fixture.h"

// A real board may end a bulk transfer with fewer bytes than the read asked
// for: a short packet, or a last packet not padded to the packet size.
// Through libusb and usbdevfs such a read ends at once with the bytes that
// came, writes nothing past them, and the next read takes the rest.
namespace sim {
namespace {

using testing::testbed;
using tq::usb::transfer_status;

constexpr std::size_t block = 1024;  // the small KITE frame: one block
constexpr std::size_t asked = 4096;  // each read asks for more than a frame
constexpr std::size_t guard = 64;    // bytes after the read's own buffer
constexpr std::uint8_t untouched = 0xEE;

struct short_read_case {
  const char* name;
  bool asynchronous;  // submit_read rather than transfer
  std::size_t cut;    // where the board ends the first transfer
};

// Frame 0 of an 8 x 4 board: a zero counter, pixel n is n (16 bits, little
// endian, counted from the frame's start), the rest of the block zero.
std::vector<std::uint8_t> frame_zero() {
  std::vector<std::uint8_t> bytes(block, 0);
  for (std::size_t o = 4; o < 64; ++o) bytes[o] = static_cast<std::uint8_t>((o & 1) != 0 ? (o / 2) >> 8 : o / 2);
  return bytes;
}

class short_read : public ::testing::TestWithParam<short_read_case> {
 protected:
  void SetUp() override {
    static int plugs = 0;
    ++plugs;
    testbed();  // before the USB layer starts
    watch_.emplace();
    kite_board_options options;
    options.width = 8;
    options.height = 4;
    location_ = {9, plugs, 10 + plugs};
    node_ = testbed().plug(std::make_shared<kite_board>(options), location_);
    device_ = watch_->next_at(location_).device;
    transfer_status status = transfer_status::io_error;
    handle_ = device_->open(status);
    ASSERT_EQ(status, transfer_status::ok);
  }
  void TearDown() override {
    handle_.reset();
    testbed().unplug(node_);
    EXPECT_EQ(watch_->next_at(location_).kind, tq::usb::event_kind::left);
  }

  // One frame, armed as the KITE transport arms it.
  void arm_one_frame() {
    std::vector<std::uint8_t> record(64, 0);
    record[0] = 0x86;
    ASSERT_EQ(handle_->control({0x40, 0xF5, 0, 0, 64}, record, std::chrono::hours(1)).status, transfer_status::ok);
  }

  // A read of `asked` bytes into the front of `buffer`, which holds a guard
  // behind them.
  tq::usb::transfer_result read(std::vector<std::uint8_t>& buffer) {
    const std::span<std::uint8_t> wanted(buffer.data(), asked);
    if (!GetParam().asynchronous) return handle_->transfer(kite_board::bulk_in_endpoint, wanted, std::chrono::hours(1));
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<tq::usb::transfer_result> ended;
    const auto status = handle_->submit_read(kite_board::bulk_in_endpoint, wanted, [&](tq::usb::transfer_result r) {
      std::lock_guard lock(mutex);
      ended = r;
      changed.notify_all();
    });
    if (status != transfer_status::ok) return {status, 0};
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended.has_value(); });
    return *ended;
  }

  std::optional<testing::device_watch> watch_;
  usb_location location_;
  std::string node_;
  std::shared_ptr<tq::usb::usb_device> device_;
  std::shared_ptr<tq::usb::device_handle> handle_;
};

TEST_P(short_read, delivers_the_bytes_that_came_and_nothing_past_them) {
  const std::size_t cut = GetParam().cut;
  tq::usb::fault shortened{{node_, tq::usb::transfer_kind::bulk_in}, tq::usb::fault_action::short_transfer};
  shortened.short_length = cut;
  tq::usb::sim_bus::instance().faults().add(shortened);
  ASSERT_NO_FATAL_FAILURE(arm_one_frame());

  std::vector<std::uint8_t> first(asked + guard, untouched);
  const auto head = read(first);
  ASSERT_EQ(head.status, transfer_status::ok);
  ASSERT_EQ(head.transferred, cut);
  EXPECT_TRUE(std::all_of(first.begin() + static_cast<std::ptrdiff_t>(cut), first.end(),
                          [](std::uint8_t b) { return b == untouched; }))
      << "a byte past those that came was written";

  std::vector<std::uint8_t> second(asked + guard, untouched);
  const auto tail = read(second);
  ASSERT_EQ(tail.status, transfer_status::ok);
  ASSERT_EQ(tail.transferred, block - cut) << "the next read takes the rest of the frame";
  EXPECT_TRUE(std::all_of(second.begin() + static_cast<std::ptrdiff_t>(tail.transferred), second.end(),
                          [](std::uint8_t b) { return b == untouched; }));

  std::vector<std::uint8_t> frame(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(cut));
  frame.insert(frame.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(tail.transferred));
  EXPECT_EQ(frame, frame_zero()) << "nothing lost, nothing twice";
}

INSTANTIATE_TEST_SUITE_P(
    reads, short_read,
    ::testing::Values(short_read_case{"short_packet", false, 100}, short_read_case{"short_packet_async", true, 100},
                      short_read_case{"one_byte_short_of_a_packet", false, 511},
                      short_read_case{"a_packet_and_one_byte_async", true, 513}),
    [](const ::testing::TestParamInfo<short_read_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
