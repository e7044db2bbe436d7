/*
 * Tests the public USB calls against simulated boards on a simulated bus: listing, connectivity
 * events, registration and the counted init and shutdown. The fixture holds one use of the layer
 * for each test and plugs boards, while the helpers turn listings and events into strings that can
 * be compared whole. Events arrive on another thread, so tests wait for a number of them. To show
 * that something did not happen, they let a later event arrive and check what came before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "oni_usb.h"
#include "sim/kite_board.h"
#include "sim/lynx_board.h"
#include "sim/vkr_board.h"
#include "sim_bus_test.h"
#include "tq/usb/events.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/identity.h"
#include "tq/usb/interface_classes.h"
#include "tq/win32/handles.h"

namespace {

using namespace oniutil;

constexpr std::uint16_t kVendor = 0x7E2B;
constexpr std::uint16_t kVkr210 = 0x8011;
constexpr std::uint16_t kKite = 0x01B1;
constexpr std::uint16_t kLynx100 = 0x0B90;
constexpr std::uint16_t kLynx301 = 0x0CD4;

// Dereferences the lookup directly, so it may be used only with products the registry binds to a
// class.
tq::win32::GUID class_guid(std::uint16_t product_id) { return tq::usb::class_of(kVendor, product_id)->guid; }

// The listing as strings; fails the test on a non-zero status.
std::vector<std::string> listed(std::uint16_t product_id) {
  const usb_path_text* paths = nullptr;
  std::uint32_t count = 0;
  EXPECT_EQ(usb_enumerate(kVendor, product_id, &paths, &count), usb_ok);
  // Copies the texts before the list is freed.
  std::vector<std::string> result(paths, paths + count);
  usb_free_list(paths);
  return result;
}

// Events as "0 <path>" / "1 <path>", waited for by count.
class event_log {
 public:
  static void record(const usb_event_args* args, void* cookie) {
    // The cookie is the log itself, and the path is copied into a string, so nothing of args is
    // kept after the callback.
    static_cast<event_log*>(cookie)->add(std::to_string(args->event_type) + " " + args->device_path);
  }
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(text));
    changed_.notify_all();
  }
  // Blocks without a time limit until enough events have come, so a missing event hangs the test.
  // It returns everything seen so far, which lets an unexpected extra event show up in the
  // comparison.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// A registration ended with the test.
class registered {
 public:
  registered(std::uint16_t product_id, usb_event_callback callback, void* cookie) {
    EXPECT_EQ(usb_register_connectivity(kVendor, product_id, callback, cookie, &handle_), usb_ok);
  }
  registered(std::uint16_t product_id, event_log& log) : registered(product_id, &event_log::record, &log) {}
  ~registered() {
    // A failed registration leaves the handle null, and then there is nothing to end.
    if (handle_ != nullptr) usb_unregister_connectivity(handle_);
  }
  registered(const registered&) = delete;
  registered& operator=(const registered&) = delete;

  usb_connectivity_handle handle() const { return handle_; }

 private:
  usb_connectivity_handle handle_ = nullptr;
};

// VKR210 interfaces that have entered the registry. The subscription starts
// the driver host; the host binds a board plugged later on the event thread,
// so its interface enters after the plug returns.
class vkr210_arrivals {
 public:
  // The callback uses the mutex, the condition and the list of this object. subscription_ is
  // declared last, so it is created after them and destroyed before them.
  vkr210_arrivals()
      : subscription_(tq::usb::subscribe_interfaces({.guid = class_guid(kVkr210)}, [this](const tq::usb::interface_event& event) {
          std::lock_guard lock(mutex_);
          if (event.kind == tq::usb::event_kind::arrived) entered_.push_back(event.entry.path);
          changed_.notify_all();
        })) {}
  void wait_for(const std::string& path) {
    std::unique_lock lock(mutex_);
    // Searches everything that has entered so far, so an arrival that came before the wait began
    // is found as well.
    changed_.wait(lock, [&] { return std::find(entered_.begin(), entered_.end(), path) != entered_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entered_;
  std::unique_ptr<tq::usb::subscription> subscription_;
};

class oniutil_usb : public sim::testing::sim_bus_test {
 protected:
  void SetUp() override { ASSERT_EQ(usb_init(), usb_ok); }
  void TearDown() override {
    // The interface GUID is process-wide state and would otherwise carry over into the next test.
    // The shutdown then gives back the one use taken in SetUp, so a test must leave the count as
    // it found it.
    usb_set_interface_guid(nullptr);
    EXPECT_EQ(usb_shutdown(), usb_ok);
    sim_bus_test::TearDown();
  }

  // Plug a board and return its path once its interface is in the registry
  // (a WinUSB interface enters with its board).
  std::string plug_vkr210(const std::string& serial) {
    const std::string path = bus().plug(vkr210_board(serial));
    // Without this wait a listing right after the plug could miss the board.
    arrivals_.wait_for(path);
    return path;
  }
  static std::shared_ptr<sim::vkr_board> vkr210_board(const std::string& serial) {
    sim::vkr_board_options options;
    options.serial = serial;
    return std::make_shared<sim::vkr_board>(sim::vkr210_config, options);
  }
  // The two LYNX models share one interface class.
  std::string plug_lynx(const sim::lynx_model& model, const std::string& serial) {
    sim::lynx_board_options options;
    options.model = &model;
    options.serial = serial;
    return bus().plug(std::make_shared<sim::lynx_board>(options));
  }
  std::string plug_kite(const std::string& serial) {
    sim::kite_board_options options;
    options.serial = serial;
    return bus().plug(std::make_shared<sim::kite_board>(options));
  }

 private:
  // A member of the fixture, so the subscription is in place before SetUp and before a test plugs
  // its first board.
  vkr210_arrivals arrivals_;
};

struct listing_case {
  const char* name;
  std::optional<std::uint16_t> guid_of;  // the class GUID set, by a product of the class; none: the default
  std::uint16_t product_id;
  std::vector<int> expected;  // indices into the plugged boards: VKR210 a, KITE, VKR210 b
};

TEST_F(oniutil_usb, enumeration_follows_registry_order_ids_and_interface_class) {
  // The elements of a braced list are evaluated from left to right, so the boards are plugged in
  // the order that the indices in the table refer to.
  const std::vector<std::string> boards = {plug_vkr210(fresh_serial("ea")), plug_kite(fresh_serial("ek")),
                                           plug_vkr210(fresh_serial("eb"))};
  // The indices are positions in boards: {0, 2} means both VKR210 boards in plug order. A GUID
  // that was set replaces the default class, so KITE ids looked up in the VKR210 class give
  // nothing although a KITE board is plugged in.
  const std::vector<listing_case> cases = {
      {"default class, VKR210 ids", std::nullopt, kVkr210, {0, 2}},
      {"default class, KITE ids", std::nullopt, kKite, {1}},
      {"devpipe class, VKR210 ids", kVkr210, kVkr210, {0, 2}},
      {"devpipe class, KITE ids", kVkr210, kKite, {}},
      {"KITE class, VKR210 ids", kKite, kVkr210, {}},
      {"ids no class binds", std::nullopt, 0x1234, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.guid_of) {
      const auto guid = class_guid(*c.guid_of);
      // The GUID is copied by the call, so the local variable may go out of scope while the
      // setting stays.
      usb_set_interface_guid(&guid);
    } else {
      usb_set_interface_guid(nullptr);
    }
    std::vector<std::string> expected;
    for (const int i : c.expected) expected.push_back(boards[static_cast<std::size_t>(i)]);
    EXPECT_EQ(listed(c.product_id), expected);
  }
}

TEST_F(oniutil_usb, a_listed_path_is_the_one_the_device_file_opens_with) {
  plug_vkr210(fresh_serial("file"));
  const auto paths = listed(kVkr210);
  ASSERT_EQ(paths.size(), 1u);
  using namespace tq::win32;
  const HANDLE file = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST_F(oniutil_usb, a_path_that_does_not_fit_its_text_is_left_out_of_listing_and_events) {
  event_log log;
  registered events(kVkr210, log);
  // A serial that makes the board's path `size` characters long.
  const std::size_t fixed = tq::usb::interface_path(class_guid(kVkr210), kVendor, kVkr210, "").size();
  const auto serial_for = [&](std::size_t size) {
    const std::string unique = fresh_serial("l");
    // Fills up with 'x' to the exact length: the fixed part, the unique start and the padding add
    // up to size.
    return unique + std::string(size - fixed - unique.size(), 'x');
  };
  const std::string fitting = plug_vkr210(serial_for(usb_path_size - 1));
  const std::string left_out = plug_vkr210(serial_for(usb_path_size));
  // Arrives after the board that is left out. If that board had been reported, its event would
  // stand before this one and the comparison below would fail.
  const std::string sentinel = plug_vkr210(fresh_serial("s"));
  ASSERT_EQ(fitting.size(), usb_path_size - 1);
  ASSERT_EQ(left_out.size(), usb_path_size);
  EXPECT_EQ(listed(kVkr210), (std::vector<std::string>{fitting, sentinel}));
  EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"0 " + fitting, "0 " + sentinel}));
}

TEST_F(oniutil_usb, events_come_in_order_for_the_registered_ids_only) {
  // Plugged before the registration, so its arrival is not reported, but its later removal is.
  const std::string before = plug_vkr210(fresh_serial("before"));
  event_log log;
  registered events(kVkr210, log);
  const std::string a = plug_vkr210(fresh_serial("a"));
  const std::string kite = plug_kite(fresh_serial("k"));
  ASSERT_TRUE(bus().unplug(a));
  ASSERT_TRUE(bus().unplug(kite));
  ASSERT_TRUE(bus().unplug(before));
  const std::string b = plug_vkr210(fresh_serial("b"));
  // Four events for six bus changes after the registration: the plug and the unplug of the KITE
  // board are missing because its ids differ.
  EXPECT_EQ(log.wait_for(4), (std::vector<std::string>{"0 " + a, "1 " + a, "1 " + before, "0 " + b}));
}

// Each LYNX board's serial spells the other model's ids: only the ids in
// the path's device segment count, for listing and events alike.
TEST_F(oniutil_usb, ids_count_only_in_the_device_segment_of_the_path) {
  event_log lynx100_events;
  registered events(kLynx100, lynx100_events);
  // Plugged first on purpose: a search for the LYNX100 ids anywhere in the path would report this
  // board first.
  const std::string lynx301 = plug_lynx(sim::lynx301_model, fresh_serial("vid_7e2b&pid_0b90_"));
  const std::string lynx100 = plug_lynx(sim::lynx100_model, fresh_serial("VID_7E2B&PID_0CD4_"));
  EXPECT_EQ(listed(kLynx100), std::vector<std::string>{lynx100});
  EXPECT_EQ(listed(kLynx301), std::vector<std::string>{lynx301});
  // Events come in order: the first one would be the LYNX301's if it matched.
  EXPECT_EQ(lynx100_events.wait_for(1), std::vector<std::string>{"0 " + lynx100});
}

// Lists and opens the arrived board from inside its event.
struct opener {
  event_log log;
  static void on_event(const usb_event_args* args, void* cookie) {
    auto* self = static_cast<opener*>(cookie);
    // Removals also reach this callback, and a removed board can be neither listed nor opened.
    if (args->event_type != usb_device_connected) return;
    // Calls back into the listing from the event thread, so it would hang if events were delivered
    // under a lock that the listing needs.
    const auto paths = listed(kVkr210);
    const bool is_listed = std::find(paths.begin(), paths.end(), args->device_path) != paths.end();
    using namespace tq::win32;
    const HANDLE file = CreateFileA(args->device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    const bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(file);
    self->log.add(std::string(is_listed ? "listed" : "unlisted") + (opened ? " opened" : " not opened"));
  }
};

TEST_F(oniutil_usb, a_callback_may_list_and_open_the_arrived_board) {
  // Declared before the registration, so it is destroyed after the registration has ended and the
  // cookie stays valid for every callback.
  opener o;
  registered events(kVkr210, &opener::on_event, &o);
  plug_vkr210(fresh_serial("open"));
  EXPECT_EQ(o.log.wait_for(1), std::vector<std::string>{"listed opened"});
}

// Unregisters itself at its first event.
struct self_ending {
  usb_connectivity_handle handle = nullptr;
  std::atomic<int> calls{0};
  std::promise<usb_status> status;
  static void on_event(const usb_event_args*, void* cookie) {
    auto* self = static_cast<self_ending*>(cookie);
    // The counter guards the promise, which may be set only once, and would also reveal a second
    // call.
    if (self->calls++ == 0) self->status.set_value(usb_unregister_connectivity(self->handle));
  }
};

TEST_F(oniutil_usb, a_callback_may_unregister_itself) {
  self_ending ending;
  // The handle is stored in the cookie before any board is plugged, so the callback finds it
  // filled in.
  ASSERT_EQ(usb_register_connectivity(kVendor, kVkr210, &self_ending::on_event, &ending, &ending.handle), usb_ok);
  event_log later;
  registered sentinel(kVkr210, later);
  const std::string first = plug_vkr210(fresh_serial("u"));
  const std::string second = plug_vkr210(fresh_serial("u"));
  EXPECT_EQ(ending.status.get_future().get(), usb_ok);
  // The second registration shows that both arrivals were delivered, so a count of one is not just
  // a matter of checking too early.
  later.wait_for(2);
  EXPECT_EQ(ending.calls.load(), 1);
  // The callback has already ended this registration, so its handle is unknown now.
  EXPECT_EQ(usb_unregister_connectivity(ending.handle), usb_unknown_registration);
}

// Holds the event thread inside its callback until released.
struct blocking {
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  static void on_event(const usb_event_args*, void* cookie) {
    auto* self = static_cast<blocking*>(cookie);
    // Later calls return at once: both the promise and its future can be used only once, and a
    // second wait would throw.
    if (self->calls++ != 0) return;
    self->entered.set_value();
    self->release.get_future().wait();
    self->finished = true;
  }
};

TEST_F(oniutil_usb, unregistering_waits_for_a_running_callback) {
  blocking b;
  usb_connectivity_handle handle = nullptr;
  ASSERT_EQ(usb_register_connectivity(kVendor, kVkr210, &blocking::on_event, &b, &handle), usb_ok);
  // Plugs on the bus directly, because plug_vkr210 would wait for an event as well, and event
  // delivery is about to be held up.
  bus().plug(vkr210_board(fresh_serial("w")));  // its arrival holds the event thread
  b.entered.get_future().wait();
  // Runs on its own thread because the call may block until the callback ends, and the release
  // comes from this one.
  auto unregistered = std::async(std::launch::async, [&] {
    const usb_status status = usb_unregister_connectivity(handle);
    // Read after the unregister call has returned. Whether the release comes before or after that
    // call starts, finished must be true by then.
    return std::make_pair(status, b.finished.load());
  });
  b.release.set_value();
  EXPECT_EQ(unregistered.get(), std::make_pair(usb_ok, true));

  event_log later;
  registered sentinel(kVkr210, later);
  // A new arrival after the registration ended. The sentinel receives it, while the count of the
  // ended callback stays at one.
  plug_vkr210(fresh_serial("w"));
  later.wait_for(1);
  EXPECT_EQ(b.calls.load(), 1);
}

TEST_F(oniutil_usb, init_and_shutdown_are_counted_and_registrations_outlive_them) {
  // Takes the count from the fixture's one to two, and the shutdown below brings it back to one,
  // so listing still works.
  ASSERT_EQ(usb_init(), usb_ok);
  ASSERT_EQ(usb_shutdown(), usb_ok);
  EXPECT_TRUE(listed(kVkr210).empty());  // still one user: the fixture's

  event_log log;
  registered events(kVkr210, log);
  // The count reaches zero here, with the registration above still alive.
  ASSERT_EQ(usb_shutdown(), usb_ok);
  const usb_path_text* paths = nullptr;
  // Starts at a value other than zero, so the check below proves that the refused call cleared it.
  std::uint32_t count = 7;
  EXPECT_EQ(usb_enumerate(kVendor, kVkr210, &paths, &count), usb_not_initialized);
  EXPECT_EQ(paths, nullptr);
  EXPECT_EQ(count, 0u);
  usb_connectivity_handle handle = nullptr;
  EXPECT_EQ(usb_register_connectivity(kVendor, kVkr210, &event_log::record, &log, &handle), usb_not_initialized);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(usb_shutdown(), usb_not_initialized);

  // New registrations are refused by now, yet the existing one still delivers its events.
  const std::string path = plug_vkr210(fresh_serial("c"));
  EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"0 " + path});
  // Brings the count back to one, without which the shutdown in TearDown would report
  // usb_not_initialized.
  ASSERT_EQ(usb_init(), usb_ok);  // the fixture's again
}

TEST_F(oniutil_usb, bad_arguments_are_refused) {
  std::uint32_t count = 0;
  const usb_path_text* paths = nullptr;
  usb_connectivity_handle handle = nullptr;
  event_log log;
  EXPECT_EQ(usb_enumerate(kVendor, kVkr210, nullptr, &count), usb_null_input);
  EXPECT_EQ(usb_enumerate(kVendor, kVkr210, &paths, nullptr), usb_null_input);
  EXPECT_EQ(usb_register_connectivity(kVendor, kVkr210, nullptr, &log, &handle), usb_null_input);
  EXPECT_EQ(usb_register_connectivity(kVendor, kVkr210, &event_log::record, &log, nullptr), usb_null_input);
  EXPECT_EQ(usb_unregister_connectivity(nullptr), usb_unknown_registration);
  int not_a_handle = 0;
  // A pointer that is not null but was not given out by a registration must be refused just like
  // null.
  EXPECT_EQ(usb_unregister_connectivity(reinterpret_cast<usb_connectivity_handle>(&not_a_handle)),
            usb_unknown_registration);
  // Has no result to check; it only has to return normally.
  usb_free_list(nullptr);
}

}  // namespace
