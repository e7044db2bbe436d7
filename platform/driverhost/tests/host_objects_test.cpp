/*
 * Drives a host_device directly and checks it through status codes, pointers and the counters in
 * view(). The fixture gives a test a fresh port and device; the port parks bulk reads until the
 * test completes them, so the test sets the pace of the reader. Work items and timers run on the
 * host's own threads, so a test waits for them before it checks. Buffer tests use real mappings,
 * because locking asks the kernel about the pages.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "../src/host_device.h"
#include "tq/clock.h"
#include "tq/driverhost/framework.h"

// The host's framework objects on one device with a fake USB port: work
// items, timers, user-buffer locking and the continuous reader.
namespace host_test {
namespace {

namespace dh = tq::driverhost;
using namespace tq::win32;

// Reads wait until the test completes them, in order.
class fake_port final : public dh::usb_port {
 public:
  std::vector<dh::pipe_information> interface_pipes() override { return {{512, 0x81, dh::pipe_type::bulk}}; }
  NTSTATUS claim() override { return STATUS_SUCCESS; }
  void release() override {}
  dh::transfer_status control_transfer(const dh::setup_packet&, void*, std::uint32_t, std::uint32_t*) override {
    return dh::transfer_status::ok;
  }
  // Parks the request and returns. The raw buffer pointer is held until complete() or
  // cancel_bulk() takes the read out, so the buffer must live until done has run.
  void read_bulk_async(std::uint8_t, void* buffer, std::size_t,
                       std::function<void(dh::transfer_status, std::size_t)> done) override {
    std::lock_guard lock(mutex);
    reads.push_back({static_cast<std::uint8_t*>(buffer), std::move(done)});
    changed.notify_all();
  }
  void cancel_bulk(std::uint8_t) override {
    std::deque<read> cancelled;
    {
      std::lock_guard lock(mutex);
      cancelled.swap(reads);
    }
    // The callbacks run with the lock dropped: one that posts the next read comes back into
    // read_bulk_async(), which takes the same mutex and would deadlock.
    for (auto& r : cancelled) r.done(dh::transfer_status::cancelled, 0);
  }
  void reset_pipe(std::uint8_t) override {
    std::lock_guard lock(mutex);
    ++resets;
  }

  // Completes the oldest read with `length` bytes of `fill`, or `status`.
  void complete(std::size_t length, std::uint8_t fill, dh::transfer_status status = dh::transfer_status::ok) {
    read oldest;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return !reads.empty(); });
      oldest = std::move(reads.front());
      reads.pop_front();
    }
    // Filled even for a failing status, so data of a failed read would show in the log if the
    // reader passed it on. The length must fit the posted buffer; nothing checks it here.
    std::fill_n(oldest.buffer, length, fill);
    oldest.done(status, length);
  }
  std::size_t outstanding() {
    std::lock_guard lock(mutex);
    return reads.size();
  }

  struct read {
    std::uint8_t* buffer = nullptr;
    std::function<void(dh::transfer_status, std::size_t)> done;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<read> reads;
  int resets = 0;
};

class host_objects : public ::testing::Test {
 protected:
  std::shared_ptr<fake_port> port_ = std::make_shared<fake_port>();
  std::shared_ptr<dh::host_device> device_ = std::make_shared<dh::host_device>(port_);
  tq::clock::scoped_scale fast_clock_{0.001};
};

struct rendezvous {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
};

// The context holds a pointer, so both items reach the one rendezvous on the test's stack; the
// test's wait_idle() keeps it alive until they are done.
void meet(dh::work_item& item) {
  auto* place = *item.context<rendezvous*>();
  std::unique_lock lock(place->mutex);
  ++place->arrived;
  place->changed.notify_all();
  // Returns only once both items run at the same time: not serialised.
  place->changed.wait(lock, [place] { return place->arrived >= 2; });
  item.remove();
}

// The first item makes arrived 1 and waits; the second makes it 2 and wakes the first. A pool that
// ran items one at a time would never get past the first, so that failure shows as a hang, not as
// a failed check.
TEST_F(host_objects, WorkItemsRunInParallel) {
  rendezvous place;
  for (int i = 0; i < 2; ++i) {
    dh::work_item* item = nullptr;
    ASSERT_EQ(dh::work_item::create(*device_, meet, "meet", &item), STATUS_SUCCESS);
    *item->create_context<rendezvous*>() = &place;
    item->enqueue();
  }
  device_->wait_idle();
  EXPECT_EQ(place.arrived, 2);
  EXPECT_EQ(device_->view().work_items("meet"), 0u);
}

TEST_F(host_objects, OneShotTimersOnTheProjectClock) {
  struct fired {
    dh::wait_flag flag;
  };
  dh::timer* timer = nullptr;
  ASSERT_EQ(dh::timer::create(
                *device_, [](dh::timer& t) { t.context<fired>()->flag.set(); }, &timer),
            STATUS_SUCCESS);
  timer->create_context<fired>();
  // Taken before start() reads the clock for the due time, so the measured span cannot come out
  // shorter than the 250 ms asked for.
  const auto before = tq::clock::now();
  timer->start(250);
  timer->context<fired>()->flag.wait();
  EXPECT_GE(tq::clock::now() - before, std::chrono::milliseconds(250));
  // The flag is set inside the routine, before the host counts the timer as done. Waiting here
  // keeps the first shot out of the pending count checked below.
  device_->wait_idle();

  // An hour of project time leaves room to stop the timer before it is due. stop() cancels it and
  // reports it done in the same call, so zero needs no wait.
  timer->start(3600 * 1000);
  EXPECT_EQ(device_->view().timers_pending, 1u);
  timer->stop();
  EXPECT_EQ(device_->view().timers_pending, 0u);
}

TEST_F(host_objects, UserBufferLocking) {
  std::vector<std::uint8_t> heap(10000);
  void* read_only = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Mapped just to get an address range. It is given back after mixed has its own mapping, so the
  // kernel cannot place mixed there.
  void* unmapped = ::mmap(nullptr, 8192, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Writable, read-only, writable and inaccessible pages side by side.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* mixed =
      static_cast<std::uint8_t*>(::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ::mprotect(mixed + page, page, PROT_READ);
  ::mprotect(mixed + 3 * page, page, PROT_NONE);
  ::munmap(unmapped, 8192);
  struct lock_case {
    void* address;
    std::size_t length;
    NTSTATUS status;
  };
  // The mixed cases sit on page edges: from mixed + page - 1, two bytes touch a writable page and
  // the read-only one; from mixed + 2 * page, one page passes and one byte more reaches the
  // inaccessible page. The SIZE_MAX / 2 case does not wrap a 64-bit address, so the page check has
  // to refuse it.
  const lock_case cases[] = {
      {heap.data(), heap.size(), STATUS_SUCCESS},
      {read_only, 100, STATUS_ACCESS_VIOLATION},
      {unmapped, 100, STATUS_ACCESS_VIOLATION},
      {heap.data() + heap.size() - 1, SIZE_MAX / 2, STATUS_ACCESS_VIOLATION},
      {mixed, page, STATUS_SUCCESS},
      {mixed + page - 1, 2, STATUS_ACCESS_VIOLATION},
      {mixed + 2 * page, page, STATUS_SUCCESS},
      {mixed + 2 * page, page + 1, STATUS_ACCESS_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.address << " + " << c.length);
    dh::mdl* list = dh::allocate_mdl(*device_, c.address, c.length);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dh::probe_and_lock_pages_for_write(list), c.status);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(dh::system_address(list), c.address) << "the system address is the user address";
      EXPECT_EQ(device_->view().locked_ranges, 1u);
      // Has to come before free_mdl(), which just deletes the list and would leave the device's
      // count of locked ranges at 1.
      dh::unlock_pages(list);
    }
    dh::free_mdl(list);
    EXPECT_EQ(device_->view().locked_ranges, 0u);
  }
  ::munmap(read_only, 8192);
  // A range locked once and unmapped since is refused the next time.
  ::munmap(mixed, 4 * page);
  dh::mdl* gone = dh::allocate_mdl(*device_, mixed, page);
  EXPECT_EQ(dh::probe_and_lock_pages_for_write(gone), STATUS_ACCESS_VIOLATION);
  dh::free_mdl(gone);

  dh::device_hooks hooks;
  hooks.fail_mdl_allocation = true;
  device_->set_hooks(hooks);
  EXPECT_EQ(dh::allocate_mdl(*device_, heap.data(), 100), nullptr);
  hooks = {};
  hooks.fail_mapping = true;
  device_->set_hooks(hooks);
  dh::mdl* list = dh::allocate_mdl(*device_, heap.data(), 100);
  ASSERT_EQ(dh::probe_and_lock_pages_for_write(list), STATUS_SUCCESS);
  EXPECT_EQ(dh::system_address(list), nullptr);
  dh::unlock_pages(list);
  dh::free_mdl(list);
  hooks = {};
  hooks.pool_allocations_left = 1;
  device_->set_hooks(hooks);
  void* first = dh::pool_allocate(*device_, 64);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(dh::pool_allocate(*device_, 64), nullptr);
  dh::pool_free(first);
}

TEST_F(host_objects, PartialListsOfALockedBuffer) {
  std::vector<std::uint8_t> heap(10000);
  std::vector<std::uint8_t> elsewhere(100);
  dh::mdl* whole = dh::allocate_mdl(*device_, heap.data(), heap.size());
  dh::mdl* first = dh::allocate_mdl(*device_, heap.data(), 4096);
  dh::mdl* last = dh::allocate_mdl(*device_, heap.data() + 8192, heap.size() - 8192);
  // One byte too long: offset 8192 is more than 10000 - 1809 = 8191. The list above ends exactly
  // with the buffer, 8192 against 10000 - 1808 = 8192, and is accepted.
  dh::mdl* past = dh::allocate_mdl(*device_, heap.data() + 8192, heap.size() - 8191);
  dh::mdl* outside = dh::allocate_mdl(*device_, elsewhere.data(), 10);
  EXPECT_EQ(dh::build_partial_mdl(whole, first), STATUS_INVALID_DEVICE_REQUEST) << "the source is not locked";
  ASSERT_EQ(dh::probe_and_lock_pages_for_write(whole), STATUS_SUCCESS);
  EXPECT_EQ(dh::build_partial_mdl(whole, first), STATUS_SUCCESS);
  EXPECT_EQ(dh::build_partial_mdl(whole, first), STATUS_INVALID_DEVICE_REQUEST) << "already locked";
  EXPECT_EQ(dh::build_partial_mdl(whole, last), STATUS_SUCCESS);
  EXPECT_EQ(dh::build_partial_mdl(whole, past), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(dh::build_partial_mdl(whole, outside), STATUS_INVALID_DEVICE_REQUEST) << "another buffer";
  EXPECT_EQ(device_->view().locked_ranges, 3u);
  // The pieces keep their locks once the whole list goes.
  dh::unlock_pages(whole);
  dh::free_mdl(whole);
  EXPECT_EQ(device_->view().locked_ranges, 2u);
  EXPECT_EQ(dh::system_address(last), heap.data() + 8192);
  for (dh::mdl* list : {first, last, past, outside}) {
    dh::unlock_pages(list);
    dh::free_mdl(list);
  }
  EXPECT_EQ(device_->view().locked_ranges, 0u);
}

// Shared by the test and record(), which runs on whichever thread completes a read. The mutex
// guards the fields; the test reads them without it when no routine can be running.
struct reader_log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint8_t> firsts;  // first byte of each completed read
  bool hold = false;                 // the routine waits while set
  bool inside = false;
};

// With hold clear the wait falls straight through. With it set, the wait gives up the mutex, and
// that is when the test can see inside as true.
void record(dh::usb_pipe&, dh::memory& buffer, std::size_t, void* context) {
  auto* log = static_cast<reader_log*>(context);
  std::unique_lock lock(log->mutex);
  log->inside = true;
  log->firsts.push_back(*static_cast<std::uint8_t*>(buffer.buffer()));
  log->changed.notify_all();
  log->changed.wait(lock, [log] { return !log->hold; });
  log->inside = false;
}

TEST_F(host_objects, ContinuousReaderOrderDepthResetAndStop) {
  dh::usb_target* target = nullptr;
  ASSERT_EQ(device_->create_usb_target(dh::USBD_CLIENT_CONTRACT_VERSION_602, &target), STATUS_SUCCESS);
  dh::usb_interface* configured = nullptr;
  ASSERT_EQ(target->select_single_interface(&configured), STATUS_SUCCESS);
  dh::usb_pipe* pipe = configured->configured_pipe(0);
  ASSERT_NE(pipe, nullptr);
  reader_log log;
  dh::continuous_reader_config config;
  config.transfer_length = 512;
  config.num_pending_reads = 0;  // means 2
  config.read_complete = record;
  config.context = &log;
  ASSERT_EQ(pipe->configure_continuous_reader(config), STATUS_SUCCESS);
  ASSERT_EQ(pipe->start(), STATUS_SUCCESS);
  EXPECT_EQ(port_->outstanding(), 2u);
  EXPECT_EQ(device_->view().outstanding_reads, 2u);

  port_->complete(512, 1);
  port_->complete(512, 2, dh::transfer_status::stall);  // reset, and reading goes on
  port_->complete(100, 3);
  EXPECT_EQ(log.firsts, (std::vector<std::uint8_t>{1, 3}));
  EXPECT_EQ(port_->resets, 1);
  EXPECT_EQ(device_->view().pipe_resets, 1u);
  EXPECT_EQ(port_->outstanding(), 2u) << "the depth is kept";

  // A stop returns only after the read-complete routine that runs is done.
  {
    std::lock_guard lock(log.mutex);
    log.hold = true;
  }
  // Needs its own thread, because complete() runs record() on its caller, which blocks while hold
  // is set.
  std::thread completer([&] { port_->complete(512, 4); });
  {
    std::unique_lock lock(log.mutex);
    log.changed.wait(lock, [&] { return log.inside; });
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pipe->stop_cancelling_sent_io();
    stopped = true;
  });
  EXPECT_FALSE(stopped);
  {
    std::lock_guard lock(log.mutex);
    EXPECT_TRUE(log.inside);
    log.hold = false;
  }
  log.changed.notify_all();
  stopper.join();
  completer.join();
  EXPECT_FALSE(log.inside);
  // Reads still queued while the routine was held have to be ended by the stop, and the finishing
  // routine must not leave a new one behind.
  EXPECT_EQ(port_->outstanding(), 0u);
  EXPECT_EQ(device_->view().outstanding_reads, 0u);
}

}  // namespace
}  // namespace host_test
