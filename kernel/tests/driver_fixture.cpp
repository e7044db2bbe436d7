/*
 * Drives the simulated USB bus for tests that run once per driver build. A test's setup plugs a
 * board, waits for its interface to reach the registry and opens a handle on the resulting path;
 * the teardown undoes this in reverse. Requests go through one synchronous DeviceIoControl wrapper
 * that turns the outcome into an error code and a byte count. The bus is one instance shared by
 * the tests, so its journal is cleared before a board is plugged and its faults after the board
 * has gone.
 */
#include "driver_fixture.h"

#include "tq/usb/registry.h"
#include "tq/win32/handles.h"

namespace devpipe_test {

using namespace tq::win32;

namespace {

// A VKR610 whose frames are the test pattern instead of a module's parts:
// the MPSoC driver streams it like any frame source.
constexpr sim::vkr_board_config vkr610_pattern = [] {
  sim::vkr_board_config config = sim::vkr610_config;
  config.carries_module = false;
  return config;
}();

}  // namespace

// Built on the first call, so a caller in another source file does not depend on initialization
// order. The entries hold pointers to boards with static storage, which stay valid for the whole
// run.
const std::vector<driver_build>& driver_builds() {
  static const std::vector<driver_build> builds = {
      {"devpipe_driver", &sim::vkr210_config, DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT, false},
      {"devpipe_driver_mpsoc", &vkr610_pattern, DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT, true},
  };
  return builds;
}

// GoogleTest appends this to the test name, so each build's name must be unique and use only
// letters, digits and underscores.
std::string name_of(const ::testing::TestParamInfo<driver_build>& info) { return info.param.name; }

namespace {

// Waits for an interface event of `kind` on `path`, or for the registry to
// already show the state wanted.
class interface_waiter {
 public:
  explicit interface_waiter(const GUID& guid) {
    tq::usb::interface_filter filter;
    filter.guid = guid;
    subscription_ = tq::usb::subscribe_interfaces(filter, [this](const tq::usb::interface_event& event) {
      std::lock_guard lock(mutex_);
      events_.push_back({event.kind, event.entry.path});
      changed_.notify_all();
    });
  }

  void wait(tq::usb::event_kind kind, const std::string& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      // Both sides must agree: for `arrived` the path has to be present, for `left` (false ==
      // false) it has to be absent.
      if ((kind == tq::usb::event_kind::arrived) == tq::usb::find_interface(path).has_value()) return true;
      // The recorded events also count, so an interface that came and went again before this check
      // still ends the wait.
      for (const auto& [seen, seen_path] : events_) {
        if (seen == kind && seen_path == path) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<tq::usb::event_kind, std::string>> events_;
  // Declared last and so destroyed first, while the mutex and the list its callback uses still
  // exist.
  std::unique_ptr<tq::usb::subscription> subscription_;
};

}  // namespace

std::string plug_and_wait(const std::shared_ptr<sim::vkr_board>& board, const GUID& guid) {
  // Subscribes before plugging, so an arrival during the plug is recorded.
  interface_waiter waiter(guid);
  const std::string path = tq::usb::sim_bus::instance().plug(board);
  waiter.wait(tq::usb::event_kind::arrived, path);
  return path;
}

void unplug_and_wait(const std::string& path, const GUID& guid) {
  interface_waiter waiter(guid);
  tq::usb::sim_bus::instance().unplug(path);
  waiter.wait(tq::usb::event_kind::left, path);
}

HANDLE open_device(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

ioctl_result device_ioctl(HANDLE file, std::uint32_t code, const void* in, std::size_t in_size, void* out,
                          std::size_t out_size) {
  ioctl_result result;
  const BOOL ok = DeviceIoControl(file, code, const_cast<void*>(in), static_cast<DWORD>(in_size), out,
                                  static_cast<DWORD>(out_size), &result.returned, nullptr);
  // Read straight after the call, before another Win32 call can replace the thread's last error.
  result.error = ok ? 0 : GetLastError();
  return result;
}

sim::vkr_board_options driver_test::options() {
  sim::vkr_board_options options;
  options.width = 100;
  options.height = 10;
  options.frame_rate.reset();
  return options;
}

void driver_test::SetUp() {
  tq::usb::sim_bus::instance().journal().clear();
  board_ = std::make_shared<sim::vkr_board>(*GetParam().board, options());
  path_ = plug_and_wait(board_, GetParam().guid);
  file_ = open_device(path_);
  ASSERT_NE(file_, INVALID_HANDLE_VALUE) << GetLastError();
}

void driver_test::TearDown() {
  // Tests may close, reopen or unplug the device themselves, hence the checks on the handle and
  // the registry.
  if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  if (tq::usb::find_interface(path_)) unplug_and_wait(path_, GetParam().guid);
  tq::usb::sim_bus::instance().faults().clear();
}

ioctl_result driver_test::open_stream(std::uint64_t frame_buffer_size, std::uint32_t transfer_length,
                                      std::uint8_t reads) {
  DEVPIPE_OPEN_PARAMS params{};
  params.frame_buffer_size = frame_buffer_size;
  params.transfer_length = transfer_length;
  params.num_pending_reads = reads;
  return ioctl(DEVPIPE_IOCTL_OPEN, &params, sizeof params, nullptr, 0);
}

ioctl_result driver_test::post(const void* buffer) {
  // The request's input is the 8-byte address itself, not the buffer's contents, and no length
  // goes with it.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
  return ioctl(DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address, sizeof address, nullptr, 0);
}

// Bits 5 and 6 of the request type give its class: 0xC0 & 0x60 is 0x40, a vendor request, and is
// kept; 0x00 is standard and is dropped.
std::vector<std::uint8_t> driver_test::requests_sent() {
  std::vector<std::uint8_t> sent;
  for (const auto& entry : tq::usb::sim_bus::instance().journal().of_kind(tq::usb::journal_kind::control, path_)) {
    // Configuration selection is the bus's standard request, not ours.
    if ((entry.setup.request_type & 0x60) == 0x40) sent.push_back(entry.setup.request);
  }
  return sent;
}

}  // namespace devpipe_test
