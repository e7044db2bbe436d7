#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "sim/kite_board.h"
#include "sim/usb_testbed.h"
#include "tq/usb/backends.h"
#include "tq/usb/events.h"

namespace sim {
namespace {

using tq::usb::transfer_status;

// One test bed for the program: libusb starts once, on the first use of the
// USB layer, and must find the test bed there.
usb_testbed& testbed() {
  static auto* bed = new usb_testbed;
  return *bed;
}

// Waits for the USB layer to see a device of these ids arrive or leave.
class device_watch {
 public:
  device_watch() {
    subscription_ = tq::usb::subscribe_devices([this](const tq::usb::device_event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    });
  }
  tq::usb::device_event next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !events_.empty(); });
    auto e = events_.front();
    events_.erase(events_.begin());
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<tq::usb::device_event> events_;
  std::unique_ptr<tq::usb::subscription> subscription_;
};

TEST(libusb_backend, a_plugged_board_is_listed_and_opened_through_libusb) {
  testbed();
  ASSERT_TRUE(tq::usb::libusb_backend_running());
  device_watch watch;
  const auto node = testbed().plug(std::make_shared<kite_board>(), {1, 3, 7});
  const auto arrived = watch.next();
  ASSERT_EQ(arrived.kind, tq::usb::event_kind::arrived);
  const auto& d = arrived.device->descriptors();
  EXPECT_EQ(d.vendor_id, 0x7E2B);
  EXPECT_EQ(arrived.device->port_path(), "1-3");
  EXPECT_FALSE(testbed().claimed(node)) << "listing claims nothing";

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

}  // namespace
}  // namespace sim
