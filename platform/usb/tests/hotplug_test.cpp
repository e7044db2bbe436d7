/*
 * Tests what subscribers, open handles and pending reads see while simulated boards come and go. A
 * `plugged` guard keeps a board on the bus for a scope, so the closing brace is often the unplug
 * under test. Callbacks may run on other threads; recorder and completions therefore collect
 * results under a mutex and let the test wait for a given count. Most waits have no time limit, so
 * a lost event or completion shows up as a hang.
 */
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "test_device.h"
#include "tq/usb/events.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/interface_classes.h"
#include "tq/usb/setupapi.h"
#include "tq/usb/winusb.h"

namespace {

using namespace tq::usb;
using tq::usb::testing::plugged;
using tq::usb::testing::test_device;

// Collects events as "+device", "+interface <path>" and the like, with the
// thread each came on.
class recorder {
 public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(what));
    // A set keeps one id per thread, so its size is the number of different threads that delivered
    // events.
    threads_.insert(std::this_thread::get_id());
    changed_.notify_all();
  }
  // Returns a copy of all events so far, which may be more than `count`; comparing the whole
  // vector therefore also catches surplus events that have already arrived.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::size_t thread_count() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  bool on(std::thread::id id) {
    std::lock_guard lock(mutex_);
    return threads_.count(id) != 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  std::set<std::thread::id> threads_;
};

const char* sign(event_kind kind) { return kind == event_kind::arrived ? "+" : "-"; }

TEST(hotplug, device_and_interface_events_in_order_on_one_thread) {
  // Declared before the subscriptions and so destroyed after them: the callbacks hold a reference
  // to it.
  recorder r;
  auto devices = subscribe_devices([&](const device_event& e) { r.add(std::string(sign(e.kind)) + "device"); });
  auto interfaces = subscribe_interfaces({.guid = kite_interface_guid}, [&](const interface_event& e) {
    r.add(std::string(sign(e.kind)) + e.entry.serial);
  });
  {
    plugged first(std::make_shared<test_device>(0x01B1, "H1"));
    // Guards are destroyed in reverse order, so this board, plugged second, leaves first.
    plugged lynx(std::make_shared<test_device>(0x0B90, "H2"));  // not a KITE interface
  }
  // Six events: two for each board from the unfiltered device subscription, and two for H1 from
  // the interface subscription. A device arrives before its interface and leaves after it, which
  // puts H1's events inside its device's pair.
  const auto seen = r.wait_for(6);
  EXPECT_EQ(seen, (std::vector<std::string>{"+device", "+H1", "+device", "-device", "-H1", "-device"}));
  EXPECT_EQ(r.thread_count(), 1u);
  EXPECT_FALSE(r.on(std::this_thread::get_id()));
}

TEST(hotplug, a_subscription_sees_what_happens_after_its_snapshot) {
  // Plugged before either subscription exists, so this board has to appear in the snapshots and
  // must not produce an arrival event.
  plugged before(std::make_shared<test_device>(0x01B1, "S1"));
  recorder r;
  std::vector<std::shared_ptr<usb_device>> present;
  std::vector<interface_entry> entries;
  auto devices =
      subscribe_devices([&](const device_event& e) { r.add(std::string(sign(e.kind)) + "device"); }, &present);
  auto interfaces = subscribe_interfaces(
      {.vendor_id = vkr_vendor_id, .product_id = 0x01B1},
      [&](const interface_event& e) { r.add(std::string(sign(e.kind)) + e.entry.serial); }, &entries);
  ASSERT_EQ(present.size(), 1u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, before.path());
  { plugged after(std::make_shared<test_device>(0x01B1, "S2")); }
  // All four events belong to S2. An event for S1 would mean that the snapshot and the event
  // stream overlap.
  EXPECT_EQ(r.wait_for(4), (std::vector<std::string>{"+device", "+S2", "-S2", "-device"}));
}

TEST(hotplug, a_subscriber_opens_the_device_inside_its_arrival_event) {
  std::promise<std::string> opened;
  auto interfaces = subscribe_interfaces({.guid = kite_interface_guid}, [&](const interface_event& e) {
    using namespace tq::win32;
    // The board's removal may also be delivered here, and setting the promise a second time would
    // throw.
    if (e.kind != event_kind::arrived) return;
    HANDLE file =
        CreateFileA(e.entry.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    UCHAR reply[4] = {};
    ULONG done = 0;
    // The chain stops at the first failure. `usb` is then still null or unused, and the cleanup
    // below runs in either case.
    const bool ok = file != INVALID_HANDLE_VALUE && WinUsb_Initialize(file, &usb) &&
                    WinUsb_ControlTransfer(usb, {0xC0, 1, 0, 0, 4}, reply, 4, &done, nullptr);
    WinUsb_Free(usb);
    CloseHandle(file);
    // Only `done` bytes go into the string, so a short reply fails the comparison with "abcd".
    opened.set_value(ok ? std::string(reinterpret_cast<char*>(reply), done) : "failed");
  });
  plugged board(std::make_shared<test_device>(0x01B1, "O1"));
  EXPECT_EQ(opened.get_future().get(), "abcd");
}

TEST(hotplug, unsubscribing_inside_a_callback_and_waiting_for_a_running_one) {
  std::unique_ptr<subscription> own;
  std::promise<void> ended;
  int calls = 0;
  // `own` is assigned before board a is plugged, so the callback finds the subscription there when
  // it resets it.
  own = subscribe_devices([&](const device_event&) {
    ++calls;
    own.reset();  // from inside its own callback: no wait
    // Uses a capture after the subscription is gone, so the callback object has to survive until
    // its call returns.
    ended.set_value();
  });
  {
    plugged a(std::make_shared<test_device>(0x01B1, "U1"));
    ended.get_future().wait();
  }
  plugged b(std::make_shared<test_device>(0x01B1, "U2"));
  // `calls` is a plain int. Waiting on `ended` orders the callback's increment before this read,
  // and the arrival of b must not add a second one.
  EXPECT_EQ(calls, 1);

  // A subscription ended from another thread waits for its running callback.
  std::promise<void> entered;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  std::atomic<bool> returned{false};
  bool first = true;
  auto slow = subscribe_devices([&](const device_event&) {
    // Only the first event blocks. A later one that ran the whole body would set `entered` twice,
    // which throws.
    if (!first) return;
    first = false;
    entered.set_value();
    release_future.wait();
    returned = true;
  });
  plugged c(std::make_shared<test_device>(0x01B1, "U3"));
  // Makes sure that the callback is really running before the reset; otherwise there would be
  // nothing to wait for.
  entered.get_future().wait();
  // The release has to come from another thread because this one is about to block in
  // slow.reset(), which waits for the callback.
  std::thread releaser([&] { release.set_value(); });
  slow.reset();
  // Had reset() come back early, the callback could still be waiting and this flag still false.
  EXPECT_TRUE(returned);
  releaser.join();
}

// Completions of asynchronous reads, in the order they came.
class completions {
 public:
  // Tags the result with the read's index, so a test can compare completion order with submission
  // order. The callback keeps `this`, so the collector must outlive the reads.
  device_handle::completion for_read(int index) {
    return [this, index](transfer_result r) {
      std::lock_guard lock(mutex_);
      done_.emplace_back(index, r);
      changed_.notify_all();
    };
  }
  std::vector<std::pair<int, transfer_result>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.size() >= count; });
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, transfer_result>> done_;
};

TEST(hotplug, unplug_mid_transfer_and_ordered_asynchronous_reads) {
  auto device = std::make_shared<test_device>(0x01B1, "M1");
  // An optional lets the test unplug at a chosen point with reset(), while `device` stays
  // available for pushing data.
  std::optional<plugged> board(std::in_place, device);
  const auto entry = find_interface(board->path());
  ASSERT_TRUE(entry);
  transfer_status status{};
  const auto handle = entry->device->open(status);
  ASSERT_TRUE(handle);

  completions reads;
  std::vector<std::array<std::uint8_t, 8>> buffers(4);
  // All four reads are queued on one pipe before there is data. The two pushes complete reads 0
  // and 1 with 3 bytes and 1 byte, and leave 2 and 3 pending for the unplug.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(handle->submit_read(0x81, buffers[i], reads.for_read(i)), transfer_status::ok);
  device->push({1, 2, 3});
  device->push({4});
  reads.wait_for(2);
  // A synchronous read on another thread waits for data until the unplug.
  std::promise<transfer_result> blocked;
  std::thread reader([&] {
    std::uint8_t in[8];
    // The empty timeout means no limit. The unplug may come before or during this transfer, and
    // the test expects no_device in both cases.
    blocked.set_value(handle->transfer(0x83, in, {}));
  });
  board.reset();
  EXPECT_EQ(blocked.get_future().get().status, transfer_status::no_device);
  reader.join();
  const auto all = reads.wait_for(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all[i].first, i);
  EXPECT_EQ(all[0].second.transferred, 3u);
  EXPECT_EQ(all[1].second.transferred, 1u);
  EXPECT_EQ(all[2].second.status, transfer_status::no_device);
  EXPECT_EQ(all[3].second.status, transfer_status::no_device);
  EXPECT_EQ(buffers[0][2], 3);
  // After the unplug the submission itself is refused through the return value.
  EXPECT_EQ(handle->submit_read(0x81, buffers[0], reads.for_read(4)), transfer_status::no_device);
}

TEST(hotplug, cancelled_reads_complete_once_in_order) {
  plugged board(std::make_shared<test_device>(0x01B1, "C1"));
  transfer_status status{};
  const auto handle = find_interface(board.path())->device->open(status);
  std::promise<void> all_done;
  std::vector<int> order;
  std::array<std::uint8_t, 4> buffer{};
  for (int i = 0; i < 3; ++i) {
    // The reads can share one buffer because no data is pushed. The third completion sets the
    // promise, which also makes `order` visible to the waiting test thread.
    handle->submit_read(0x81, buffer, [&, i](transfer_result r) {
      EXPECT_EQ(r.status, transfer_status::cancelled);
      order.push_back(i);
      if (order.size() == 3) all_done.set_value();
    });
  }
  handle->cancel_reads(0x81);
  all_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A board that pulls itself off the bus in the middle of a read.
class self_unplugging final : public test_device {
 public:
  // The nak offers no data, so the read can end only because the board has left. Unplugging from
  // here would hang if the transfer held a lock that unplug needs.
  bulk_answer bulk_in(std::uint8_t, std::span<std::uint8_t>) override {
    sim_bus::instance().unplug(path());
    return bulk_answer::nak();
  }
};

TEST(hotplug, a_device_may_unplug_itself_inside_a_transfer) {
  auto device = std::make_shared<self_unplugging>();
  // Plugged directly and not through a guard, as the board takes itself off the bus.
  const auto path = sim_bus::instance().plug(device);
  transfer_status status{};
  const auto handle = find_interface(path)->device->open(status);
  std::uint8_t in[8];
  EXPECT_EQ(handle->transfer(0x81, in, {}).status, transfer_status::no_device);
  EXPECT_FALSE(find_interface(path));
}

// One thread plugs and unplugs a board while another lists, opens and talks
// to it: every call either works or fails with the errors of a departed
// board, and nothing hangs.
TEST(hotplug, enumeration_and_transfers_race_plug_and_unplug) {
  using namespace tq::win32;
  auto device = std::make_shared<test_device>(0x01B1, "R1");
  std::atomic<bool> done{false};
  std::thread plugger([&] {
    for (int i = 0; i < 200; ++i) {
      const auto path = sim_bus::instance().plug(device);
      sim_bus::instance().unplug(path);
    }
    done = true;
  });
  while (!done) {
    HDEVINFO set = SetupDiGetClassDevsA(&kite_interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
    char storage[300];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // Finding nothing is normal, since the board may be out at this moment; the pass then only
    // frees its set.
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &kite_interface_guid, 0, &data) &&
        SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof storage, nullptr, nullptr)) {
      HANDLE file =
          CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        // The path comes from a snapshot, so the board can leave between the listing and the open.
        // That is the one accepted reason for a failed open.
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
      } else {
        WINUSB_INTERFACE_HANDLE usb = nullptr;
        // Has to succeed even if the board has just gone: it registers an interface on the open
        // file and does no transfer.
        ASSERT_TRUE(WinUsb_Initialize(file, &usb));
        UCHAR reply[4];
        ULONG length = 0;
        if (!WinUsb_ControlTransfer(usb, {0xC0, 1, 0, 0, 4}, reply, 4, &length, nullptr)) {
          EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        }
        WinUsb_Free(usb);
        CloseHandle(file);
      }
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  plugger.join();
  EXPECT_FALSE(find_interface(device->path()));
}

// The continuous reader's owner may let go of the device inside a
// completion; the reads still queued then complete as cancelled.
TEST(hotplug, the_last_reference_may_go_inside_a_completion) {
  auto device = std::make_shared<test_device>(0x01B1, "L1");
  plugged board(device);
  transfer_status status{};
  auto handle = find_interface(board.path())->device->open(status);
  // A raw pointer adds no reference, so the reset inside the first completion really drops the
  // last one.
  auto* reader = handle.get();
  // Shared with the callback, so the promise stays alive until set_value has returned there, even
  // if the test has already moved on.
  auto second = std::make_shared<std::promise<transfer_status>>();
  std::array<std::uint8_t, 4> buffer{};
  reader->submit_read(0x81, buffer, [&handle](transfer_result) { handle.reset(); });
  reader->submit_read(0x81, buffer, [second](transfer_result r) { second->set_value(r.status); });
  // One packet completes the first read only. Its completion lets go of the handle while the
  // second read is still queued.
  device->push({1});
  EXPECT_EQ(second->get_future().get(), transfer_status::cancelled);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
