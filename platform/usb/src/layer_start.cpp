#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "libusb_backend.h"
#include "tq/usb/backends.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/module.h"

namespace tq::usb {
namespace {

std::once_flag started;
// Set on the thread that starts the layer: the boards it plugs may reach
// functions that start the layer, which must then go on at once.
thread_local bool starting = false;

void plug_tq_sim_boards(const char* tq_sim) {
  // Never unloaded: the boards it plugged live in it and stay on the bus.
  static tq::win32::Module* boards = tq::win32::Module::load(library_folder() + "/" + sim_boards_library).release();
  using entry_function = void (*)(const char*);
  const auto entry = boards != nullptr ? reinterpret_cast<entry_function>(boards->symbol(sim_boards_entry)) : nullptr;
  if (entry == nullptr) {
    std::fputs("TQ_SIM: simulated boards are not available\n", stderr);
    return;
  }
  entry(tq_sim);
}

void start() {
  const char* tq_sim = std::getenv("TQ_SIM");
  if (tq_sim == nullptr) {
    start_libusb_backend();
  } else if (*tq_sim != '\0') {
    plug_tq_sim_boards(tq_sim);
  }
}

}  // namespace

void start_layer() {
  if (starting) return;
  std::call_once(started, [] {
    starting = true;
    start();
    starting = false;
  });
}

bool libusb_backend_running() {
  start_layer();
  return libusb_backend_started();
}

}  // namespace tq::usb
