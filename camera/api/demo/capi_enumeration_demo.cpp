// Lists the camera modules through the C interface, then watches a fourth
// module arrive and leave. Run with TQ_SIM naming the modules present at
// start, for example TQ_SIM=tq720a,tq280,tq590a.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/rack.h"
#include "tq720.h"

namespace {

// What the device callbacks report, waited for by the main thread.
struct arrivals {
  // Guards both lists, which the callbacks fill while the main thread searches them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> connected;
  std::vector<std::string> disconnected;

  // A static member fits the C callback type; self is the address main passed to tq720_initialize.
  static void on_connected(const tq720_device_t* device, void* self) {
    static_cast<arrivals*>(self)->note(device, &arrivals::connected, "connected");
  }
  static void on_disconnected(const tq720_device_t* device, void* self) {
    static_cast<arrivals*>(self)->note(device, &arrivals::disconnected, "disconnected");
  }
  // The member pointer picks the list, so both callbacks share this code. The serial is copied
  // under the lock, while printing and waking the waiter happen outside it.
  void note(const tq720_device_t* device, std::vector<std::string> arrivals::*list, const char* what) {
    {
      std::lock_guard lock(mutex);
      (this->*list).emplace_back(device->serial_number);
    }
    std::printf("%s: serial %s, path %s\n", what, device->serial_number, device->control_path);
    std::fflush(stdout);
    // Comes after the last use of device, whose strings are printed above. The cast is needed
    // because the callback receives a const pointer.
    tq720_release_device(const_cast<tq720_device_t*>(device));
    changed.notify_all();
  }
  // The list is searched before the first wait and entries are never removed, so an event that
  // came earlier still counts. Gives false when 30 seconds pass without the serial.
  bool wait_for(std::vector<std::string> arrivals::*list, const std::string& serial) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& s : this->*list) {
        if (s == serial) return true;
      }
      return false;
    });
  }
};

void print_error(const char* step, const tq720_error_details_t& error) {
  std::fprintf(stderr, "%s failed: %d %s\n", step, error.code, error.message != nullptr ? error.message : "");
}

// Each module is released right after its line is printed, and the array holding the pointers
// last, only if it had entries.
bool print_devices() {
  tq720_device_t** list = nullptr;
  size_t count = 0;
  tq720_error_details_t error{};
  if (!tq720_get_device_list(&list, &count, &error)) {
    print_error("tq720_get_device_list", error);
    return false;
  }
  std::printf("%zu module(s)\n", count);
  for (size_t i = 0; i < count; ++i) {
    const auto* d = list[i];
    std::printf("vid 0x%04x pid 0x%04x serial %s prv %u path %s\n", d->vid, d->pid, d->serial_number, d->prv,
                d->control_path);
    tq720_release_device(list[i]);
  }
  if (count > 0) tq720_release_device_list(list);
  return true;
}

}  // namespace

int main() {
  // Line by line, so that in a log of both streams a failure follows the lines before it.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // Must outlive the callbacks, which write into it, so it is declared before initialize and still
  // exists at shutdown.
  arrivals seen;
  tq720_error_details_t error{};
  const auto version = tq720_get_version();
  std::printf("tq720 %u.%u.%u %s\n", version.major, version.minor, version.patch, version.build);
  if (!tq720_initialize(&arrivals::on_connected, &arrivals::on_disconnected, &seen, nullptr, &error)) {
    print_error("tq720_initialize", error);
    return 1;
  }
  bool ok = print_devices();

  const std::string fourth_serial = "TQ280-RC-0004";
  const auto fourth = sim::rack::instance().plug("tq280", "tq280_rc");
  // Waits for the arrival before unplugging, so the two events are seen in order. The wait stands
  // before && ok so that an earlier failure does not skip it.
  ok = seen.wait_for(&arrivals::connected, fourth_serial) && ok;
  sim::rack::instance().unplug(fourth);
  ok = seen.wait_for(&arrivals::disconnected, fourth_serial) && ok;
  if (!ok) std::fprintf(stderr, "the fourth module was not reported\n");

  tq720_shutdown(&error);
  std::printf("%s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}
