/*
 * Drives tq720_enumerator against the simulated rack and checks what it lists, which errors and
 * log lines it gives, and what it reports when modules come and go. Tests plug modules, build the
 * enumerator with make(), start it, and then read the list or wait on heard_events, whose static
 * callbacks recover their object from the user-data pointer. Callbacks run on another thread, so a
 * mutex and a condition variable carry the results to the test. Records handed out by the list or
 * a callback are released by whoever received them. The last test skips the rack and feeds events
 * to a throwing loader directly.
 */
#include <atomic>
#include <condition_variable>
#include <thread>

#include "enumerator_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

// What the application's callbacks saw, waitable from the test.
struct heard_events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<char, std::string>> events;  // '+' or '-', serial number
  std::vector<std::thread::id> threads;
  // Must be set after make() and before start(), because disconnected() calls through it.
  tq720_enumerator* enumerator = nullptr;
  std::size_t listed_on_disconnect = 0;

  static void connected(const tq720_device_t* device, void* self) {
    static_cast<heard_events*>(self)->add('+', device);
  }
  // Lists the devices from inside the callback: must not deadlock.
  static void disconnected(const tq720_device_t* device, void* self) {
    auto* heard = static_cast<heard_events*>(self);
    tq720_device_t** list = nullptr;
    std::size_t count = 0;
    heard->enumerator->get_device_list(&list, &count, nullptr);
    for (std::size_t i = 0; i < count; ++i) tq720_enumerator::release_device(list[i]);
    tq720_enumerator::release_device_list(list);
    // Written without the mutex, but before add() takes it; a test that reads it after wait_for()
    // has seen the matching event therefore sees this value.
    heard->listed_on_disconnect = count;
    heard->add('-', device);
  }
  // The record is the callback's to release, so the serial is copied into a std::string first; it
  // must not be read after the release.
  void add(char what, const tq720_device_t* device) {
    std::lock_guard lock(mutex);
    events.emplace_back(what, device->serial_number);
    threads.push_back(std::this_thread::get_id());
    tq720_enumerator::release_device(const_cast<tq720_device_t*>(device));
    changed.notify_all();
  }
  // Counts the events of the whole test, not new ones: after two arrivals, the next one to wait
  // for is number 3. The 20 seconds are real time, untouched by the fast project clock.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
  }
};

class enumerator_test : public testing::enumerator_fixture {
 protected:
  std::vector<std::string> listed_serials() {
    tq720_device_t** list = nullptr;
    std::size_t count = 0;
    EXPECT_TRUE(enumerator->get_device_list(&list, &count, nullptr));
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < count; ++i) {
      serials.emplace_back(list[i]->serial_number);
      tq720_enumerator::release_device(list[i]);
    }
    // An empty list leaves the pointer untouched, so there is nothing to release when count is 0.
    if (count > 0) tq720_enumerator::release_device_list(list);
    return serials;
  }
};

TEST_F(enumerator_test, start_lists_modules_in_arrival_order_and_refuses_a_second_start) {
  sim::rack::instance().plug("tq720a");
  sim::rack::instance().plug("tq280");
  make();
  tq720_error_details_t error{};
  ASSERT_TRUE(enumerator->start(&error));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(listed_serials(), (std::vector<std::string>{"TQ720A-0001", "TQ280-0007"}));

  tessera::testing::log_capture capture;
  EXPECT_FALSE(enumerator->start(&error));
  EXPECT_STREQ(error.message, "failed to start rangescope component");
  EXPECT_EQ(error.code, -1);
  EXPECT_TRUE(capture.contains(spdlog::level::info, "Device " + sim::rack::instance().modules()[0]->uri() +
                                                        " has already been handled"));
  EXPECT_EQ(listed_serials().size(), 2u);
}

TEST_F(enumerator_test, device_record_carries_ids_prv_serial_and_paths) {
  const auto uri = sim::rack::instance().plug("tq280");
  make().start(nullptr);
  tq720_device_t** list = nullptr;
  std::size_t count = 0;
  ASSERT_TRUE(enumerator->get_device_list(&list, &count, nullptr));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(list[0]->vid, 0x7E2Bu);
  EXPECT_EQ(list[0]->pid, 0x0C57u);
  EXPECT_EQ(list[0]->revision, 0u);
  EXPECT_EQ(list[0]->prv, 1u);
  EXPECT_STREQ(list[0]->control_path, uri.c_str());
  EXPECT_STREQ(list[0]->stream_path, uri.c_str());
  tq720_enumerator::release_device(list[0]);
  tq720_enumerator::release_device_list(list);
}

// The product id 0x0001 differs from the 0x0C57 seen in the record above, so the arrival is logged
// but loading is not begun and nothing is listed.
TEST_F(enumerator_test, other_usb_ids_are_only_noted) {
  sim::rack::instance().plug("tq720a", "", sim::plug_options{0x7E2B, 0x0001});
  make();
  tessera::testing::log_capture capture;
  enumerator->start(nullptr);
  EXPECT_TRUE(listed_serials().empty());
  EXPECT_TRUE(capture.contains(spdlog::level::info, "Device connected"));
  EXPECT_FALSE(capture.contains(spdlog::level::debug, "Getting device info"));
}

// The limit named is the module count minus one: two modules give 1, while none gives 0 - 1, which
// is 4294967295 in 32 unsigned bits.
TEST_F(enumerator_test, device_index_out_of_range_names_the_highest_index) {
  make();
  tq720_error_details_t error{};
  EXPECT_FALSE(enumerator->start_with_device_index(0, &error));
  EXPECT_STREQ(error.message, "the specified device_index is out of range, settable range is up to 4294967295");
  // Drops the enumerator and empties the rack, so that the second half can again plug its modules
  // before make().
  TearDown();

  sim::rack::instance().plug("tq720a");
  sim::rack::instance().plug("tq280");
  make();
  EXPECT_FALSE(enumerator->start_with_device_index(2, &error));
  EXPECT_STREQ(error.message, "the specified device_index is out of range, settable range is up to 1");
  EXPECT_TRUE(enumerator->start_with_device_index(1, &error));
  EXPECT_EQ(listed_serials(), (std::vector<std::string>{"TQ280-0007"}));
}

TEST_F(enumerator_test, empty_list_and_waits) {
  make().start(nullptr);
  // The odd starting values show which outputs are written: count becomes 0, list is not touched.
  // Callers must look at count before they use or release the list.
  tq720_device_t** list = reinterpret_cast<tq720_device_t**>(0x1);
  std::size_t count = 7;
  EXPECT_TRUE(enumerator->get_device_list(&list, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, reinterpret_cast<tq720_device_t**>(0x1)) << "left as the caller set it";

  const auto none = enumerator->wait_for_device(0);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.control_path, "invalid");
  EXPECT_FALSE(enumerator->wait_for_device(1200).found);
}

TEST_F(enumerator_test, hot_plug_and_unplug_arrive_on_the_plug_ins_thread) {
  heard_events heard;
  make({}, &heard_events::connected, &heard_events::disconnected, &heard);
  heard.enumerator = enumerator.get();
  ASSERT_TRUE(enumerator->start(nullptr));
  const auto first = sim::rack::instance().plug("tq720a");
  const auto second = sim::rack::instance().plug("tq590a");
  ASSERT_TRUE(heard.wait_for(2));
  EXPECT_EQ(enumerator->wait_for_device(100).control_path, first) << "the earliest arrival";
  sim::rack::instance().unplug(first);
  ASSERT_TRUE(heard.wait_for(3));
  // Two modules were listed and the leaving one is already gone when the callback runs, hence 1.
  EXPECT_EQ(heard.listed_on_disconnect, 1u);
  const std::vector<std::pair<char, std::string>> expected{
      {'+', "TQ720A-0001"}, {'+', "TQ590A-0008"}, {'-', "TQ720A-0001"}};
  EXPECT_EQ(heard.events, expected);
  for (const auto& id : heard.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(listed_serials(), (std::vector<std::string>{"TQ590A-0008"}));

  sim::rack::instance().plug("tq720a");
  ASSERT_TRUE(heard.wait_for(4)) << "a module that returns is handled again";
}

// A camera stands behind a handle registered for a module that leaves.
class recording_camera final : public camera_object {
 public:
  explicit recording_camera(std::string path) : path_(std::move(path)) {}
  void notify_disconnected() override { ++notices; }
  const std::string& control_path() const override { return path_; }
  // Atomic because a notice may be counted on a different thread from the one that reads it.
  std::atomic<int> notices{0};

 private:
  std::string path_;
};

TEST_F(enumerator_test, disconnection_notifies_the_camera_and_keeps_its_handle_valid) {
  const auto uri = sim::rack::instance().plug("tq720a");
  heard_events heard;
  make({}, nullptr, &heard_events::disconnected, &heard);
  heard.enumerator = enumerator.get();
  ASSERT_TRUE(enumerator->start(nullptr));
  tq720_handle handle;
  auto* camera = new recording_camera(uri);
  handle.camera.reset(camera);
  // Registering, unregistering and asking whether a path is instantiated are done between
  // lock_instantiation() and unlock_instantiation().
  enumerator->lock_instantiation();
  enumerator->register_instance(&handle, uri);
  EXPECT_TRUE(enumerator->is_device_instantiated(uri));
  enumerator->unlock_instantiation();

  sim::rack::instance().unplug(uri);
  // No connected callback is installed, so the first event is the unplug. The notice is expected
  // to be counted by the time that event is recorded.
  ASSERT_TRUE(heard.wait_for(1));
  EXPECT_EQ(camera->notices, 1);
  enumerator->lock_instantiation();
  EXPECT_FALSE(enumerator->is_device_instantiated(uri));
  enumerator->unlock_instantiation();
  EXPECT_TRUE(enumerator->is_valid_handle(&handle));
  EXPECT_EQ(enumerator->get_production_data(uri).serial_number, "not_set") << "unknown path: default record";
  EXPECT_FALSE(enumerator->device_data(uri).has_value());

  // The handle stays valid until it is unregistered, even though its path no longer counts as
  // instantiated. It lives on the stack while the enumerator is a fixture member, so it has to be
  // unregistered before the test returns.
  enumerator->lock_instantiation();
  EXPECT_TRUE(enumerator->unregister_instance(&handle));
  EXPECT_FALSE(enumerator->unregister_instance(&handle));
  enumerator->unlock_instantiation();
  EXPECT_FALSE(enumerator->is_valid_handle(&handle));
}

// One class on its own: an enumerator whose loader throws drops the event,
// logs it and keeps handling the next one.
class throwing_enumerator final : public tq720_enumerator_base {
 public:
  using tq720_enumerator_base::tq720_enumerator_base;
  loaded_device_data load_device_data(const OniDeviceInfo&) override {
    if (throws) throw std::runtime_error("unreadable module");
    loaded_device_data loaded;
    loaded.loaded = true;
    loaded.production.serial_number = "S1";
    loaded.production.software_id = 0x00200201;
    return loaded;
  }
  bool throws = true;
};

TEST(enumerator_loader_faults, an_exception_is_logged_and_the_event_dropped) {
  throwing_enumerator enumerator(nullptr, nullptr, nullptr, "");
  tessera::testing::log_capture capture;
  auto info = testing::device_info("sim-module://fake/1");
  openni::OpenNI::DeviceConnectedListener& listener = enumerator;
  // openni::DeviceInfo derives from the C struct OniDeviceInfo without adding data, which is what
  // lets a filled struct stand in for it.
  listener.onDeviceConnected(reinterpret_cast<const openni::DeviceInfo*>(&info));
  EXPECT_TRUE(capture.contains(spdlog::level::err, "Exception occurred - unreadable module"));
  enumerator.throws = false;
  // The same URI is accepted now: the dropped event did not mark the device as handled.
  listener.onDeviceConnected(reinterpret_cast<const openni::DeviceInfo*>(&info));
  EXPECT_TRUE(enumerator.device_data("sim-module://fake/1").has_value());
}

}  // namespace
}  // namespace tessera
