#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "sim/kite_board.h"
#include "tq/usb/backends.h"
#include "tq/usb/sim_bus.h"
#include "usbdev_fixture.h"

namespace sim {
namespace {

using testing::device_watch;
using testing::testbed;
using tq::usb::transfer_status;

// A KITE board plugged at `at` and opened through libusb (status: how the
// open went), with a watch on the USB layer's later events.
struct opened_kite {
  explicit opened_kite(usb_location at) {
    testbed();  // before the USB layer starts
    watch = std::make_unique<device_watch>();
    node = testbed().plug(std::make_shared<kite_board>(), at);
    device = watch->next().device;
    handle = device->open(status);
  }
  std::unique_ptr<device_watch> watch;
  std::string node;
  std::shared_ptr<tq::usb::usb_device> device;
  transfer_status status = transfer_status::io_error;
  std::shared_ptr<tq::usb::device_handle> handle;
};

TEST(libusb_backend, a_plugged_board_is_listed_and_opened_through_libusb) {
  testbed();
  ASSERT_TRUE(tq::usb::libusb_backend_running());
  device_watch watch;
  kite_board_options options;
  options.serial = "KT-0042";
  const auto node = testbed().plug(std::make_shared<kite_board>(options), {1, 3, 7});
  const auto arrived = watch.next();
  ASSERT_EQ(arrived.kind, tq::usb::event_kind::arrived);
  const auto& d = arrived.device->descriptors();
  EXPECT_EQ(d.vendor_id, 0x7E2B);
  EXPECT_EQ(arrived.device->port_path(), "1-3");
  EXPECT_FALSE(testbed().claimed(node)) << "listing claims nothing";
  EXPECT_EQ(testbed().opens(node), 0) << "nor opens the board: the serial comes from sysfs";
  EXPECT_EQ(d.serial, "KT-0042");

  transfer_status status = transfer_status::io_error;
  auto handle = arrived.device->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  EXPECT_TRUE(testbed().claimed(node));
  std::vector<std::uint8_t> reply(64, 0xCC);
  const auto r = handle->control({0xC0, 0xF2, 0x3000, 0, 64}, reply, std::chrono::seconds(5));
  EXPECT_EQ(r.status, transfer_status::ok);
  EXPECT_EQ(reply[0], 3) << "the board kind";
  handle.reset();
  EXPECT_FALSE(testbed().claimed(node));

  testbed().unplug(node);
  EXPECT_EQ(watch.next().kind, tq::usb::event_kind::left);
}

// What a real board's bulk pipe may do that the layer must survive: a
// stall cleared by a pipe reset, a read that times out, and the board
// leaving under a pending read. The faults act at the emulated device, so
// libusb and usbdevfs carry each one as the kernel would.
TEST(libusb_backend, bulk_stall_time_out_and_unplug_under_a_pending_read) {
  opened_kite board({1, 5, 11});
  ASSERT_EQ(board.status, transfer_status::ok);
  const auto& node = board.node;
  auto& handle = board.handle;
  auto& watch = *board.watch;
  const std::uint8_t in = kite_board::bulk_in_endpoint;
  std::vector<std::uint8_t> buffer(512);
  auto& faults = tq::usb::sim_bus::instance().faults();

  faults.add({{node, tq::usb::transfer_kind::bulk_in}, tq::usb::fault_action::stall});
  EXPECT_EQ(handle->transfer(in, buffer, std::chrono::seconds(5)).status, transfer_status::stall);
  EXPECT_EQ(handle->reset_pipe(in), transfer_status::ok) << "clear halt, go on";

  // The board has no frame to send: it NAKs until the read's own time-out.
  EXPECT_EQ(handle->transfer(in, buffer, std::chrono::milliseconds(50)).status, transfer_status::timeout);

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<tq::usb::transfer_result> ended;
  ASSERT_EQ(handle->submit_read(in, buffer,
                                [&](tq::usb::transfer_result r) {
                                  std::lock_guard lock(mutex);
                                  ended = r;
                                  changed.notify_all();
                                }),
            transfer_status::ok);
  testbed().unplug(node);
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return ended.has_value(); });
  EXPECT_EQ(ended->status, transfer_status::no_device);
  lock.unlock();
  EXPECT_EQ(watch.next().kind, tq::usb::event_kind::left);
  EXPECT_EQ(handle->transfer(in, buffer, std::chrono::seconds(1)).status, transfer_status::no_device);
}

// Two boards at once keep apart; a board replugged at another bus address
// (the kernel numbers devices anew) comes back under the same path, since
// its serial names it, and opens again.
TEST(libusb_backend, two_boards_and_a_replug_at_another_address) {
  device_watch watch;
  auto make = [](const char* serial) {
    kite_board_options options;
    options.serial = serial;
    return std::make_shared<kite_board>(options);
  };
  const auto first = testbed().plug(make("KT-1"), {2, 1, 3});
  const auto second = testbed().plug(make("KT-2"), {2, 2, 4});
  const auto a = watch.next().device;
  const auto b = watch.next().device;
  EXPECT_NE(a->identity(), b->identity());
  transfer_status status = transfer_status::io_error;
  auto handle_a = a->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  auto handle_b = b->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  EXPECT_TRUE(testbed().claimed(first));
  EXPECT_TRUE(testbed().claimed(second));
  handle_a.reset();
  handle_b.reset();

  const std::string identity = a->identity();
  testbed().unplug(first);
  EXPECT_EQ(watch.next().kind, tq::usb::event_kind::left);
  const auto again = testbed().plug(make("KT-1"), {2, 3, 9});
  const auto back = watch.next();
  ASSERT_EQ(back.kind, tq::usb::event_kind::arrived);
  EXPECT_EQ(back.device->identity(), identity);
  EXPECT_EQ(back.device->port_path(), "2-3");
  auto handle = back.device->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  std::vector<std::uint8_t> reply(64);
  EXPECT_EQ(handle->control({0xC0, 0xF2, 0x3000, 0, 64}, reply, std::chrono::seconds(5)).status,
            transfer_status::ok);
  handle.reset();
  testbed().unplug(again);
  testbed().unplug(second);
  EXPECT_EQ(watch.next().kind, tq::usb::event_kind::left);
  EXPECT_EQ(watch.next().kind, tq::usb::event_kind::left);
}

// The board leaves while a control transfer waits for its answer (the board
// takes an hour of project time over it): the transfer ends as the board
// goes, with no_device, and nothing waits for the hour.
TEST(libusb_backend, a_board_leaving_during_a_control_transfer_ends_it_with_no_device) {
  opened_kite board({6, 3, 5});
  ASSERT_EQ(board.status, transfer_status::ok);
  tq::usb::fault slow{{board.node, tq::usb::transfer_kind::control}, tq::usb::fault_action::latency};
  slow.duration = std::chrono::hours(1);
  tq::usb::sim_bus::instance().faults().add(slow);
  auto answered = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> reply(64);
    return board.handle->control({0xC0, 0xF2, 0x3000, 0, 64}, reply, std::chrono::hours(2)).status;
  });
  // Whether the board leaves before the request reaches it or while it
  // waits, the request ends the same way.
  testbed().unplug(board.node);
  EXPECT_EQ(answered.get(), transfer_status::no_device);
  EXPECT_EQ(board.watch->next().kind, tq::usb::event_kind::left);
}

// Two KITE boards plugged on `bus` and listed by the USB layer, with a count
// of the reads that ended; both are unplugged at the end.
struct two_kites {
  explicit two_kites(int bus) {
    testbed();  // before the USB layer starts
    watch = std::make_unique<device_watch>();
    first = testbed().plug(std::make_shared<kite_board>(), {bus, 1, 3});
    second = testbed().plug(std::make_shared<kite_board>(), {bus, 2, 4});
    a = watch->next().device;
    b = watch->next().device;
  }
  ~two_kites() {
    testbed().unplug(first);
    testbed().unplug(second);
    EXPECT_EQ(watch->next().kind, tq::usb::event_kind::left);
    EXPECT_EQ(watch->next().kind, tq::usb::event_kind::left);
  }
  tq::usb::device_handle::completion count_end() {
    return [this](tq::usb::transfer_result) {
      std::lock_guard lock(mutex);
      ++ended;
      changed.notify_all();
    };
  }
  void wait_for_ends(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended == count; });
  }

  std::unique_ptr<device_watch> watch;
  std::string first;
  std::string second;
  std::shared_ptr<tq::usb::usb_device> a;
  std::shared_ptr<tq::usb::usb_device> b;
  std::mutex mutex;
  std::condition_variable changed;
  int ended = 0;
  std::vector<std::uint8_t> buffer_a = std::vector<std::uint8_t>(512);
  std::vector<std::uint8_t> buffer_b = std::vector<std::uint8_t>(512);
};

// A read that ends after its handle was let go holds the device open and
// ends on libusb's event thread, which must not close the device itself (it
// would wait for ever on libusb's own lock, and no transfer would end again).
TEST(libusb_backend, a_handle_let_go_under_a_pending_read_leaves_the_event_thread_running) {
  two_kites boards(6);
  transfer_status status = transfer_status::io_error;
  auto handle_a = boards.a->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  ASSERT_EQ(handle_a->submit_read(kite_board::bulk_in_endpoint, boards.buffer_a, boards.count_end()),
            transfer_status::ok);
  handle_a.reset();  // cancels the read, which ends on the event thread

  auto handle_b = boards.b->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  ASSERT_EQ(handle_b->submit_read(kite_board::bulk_in_endpoint, boards.buffer_b, boards.count_end()),
            transfer_status::ok);
  handle_b->cancel_reads(kite_board::bulk_in_endpoint);
  boards.wait_for_ends(2);
}

// A handle let go under a pending read gives up its claim at once, not when
// the cancelled read has ended: the board must open again straight away, as
// the capture right after a frame-size probe opens it. The event thread is
// held in the other board's read callback meanwhile, so the cancelled read
// cannot end first (libusb opens no device then: that waits for the thread).
TEST(libusb_backend, a_handle_let_go_under_a_pending_read_lets_go_of_its_claim_at_once) {
  two_kites boards(8);
  bool held = false;
  bool go_on = false;
  const auto hold_event_thread = [&, count_end = boards.count_end()](tq::usb::transfer_result result) {
    {
      std::unique_lock lock(boards.mutex);
      held = true;
      boards.changed.notify_all();
      boards.changed.wait(lock, [&] { return go_on; });
    }
    count_end(result);
  };
  transfer_status status = transfer_status::io_error;
  auto handle_a = boards.a->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  auto handle_b = boards.b->open(status);
  ASSERT_EQ(status, transfer_status::ok);
  ASSERT_EQ(handle_a->submit_read(kite_board::bulk_in_endpoint, boards.buffer_a, boards.count_end()),
            transfer_status::ok);
  ASSERT_EQ(handle_b->submit_read(kite_board::bulk_in_endpoint, boards.buffer_b, hold_event_thread),
            transfer_status::ok);
  handle_b->cancel_reads(kite_board::bulk_in_endpoint);
  {
    std::unique_lock lock(boards.mutex);
    boards.changed.wait(lock, [&] { return held; });
  }
  handle_a.reset();
  EXPECT_FALSE(testbed().claimed(boards.first)) << "the claim outlived the handle, held by a cancelled read";
  {
    std::lock_guard lock(boards.mutex);
    go_on = true;
    boards.changed.notify_all();
  }
  boards.wait_for_ends(2);
  EXPECT_NE(boards.a->open(status), nullptr);
  EXPECT_EQ(status, transfer_status::ok);
}

}  // namespace
}  // namespace sim
