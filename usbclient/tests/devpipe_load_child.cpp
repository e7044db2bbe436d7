// A second process for the one-process-per-instance tests: loads a staged
// client library from the working folder and reports the loader's answer
// through its exit code (0 loaded, 1 refused). With "hold" it then writes
// the file "held" and keeps the library until it is killed. With "linked"
// it calls the plain build it links directly instead (no loader): 0 when
// the first call attached it, 1 when that call gave the refusal 2404.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "devpipe_api.h"
#include "tq/usb/driver_host.h"
#include "tq/win32/module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: devpipe_load_child <library> once|hold|linked\n");
    return 2;
  }
  if (std::string(argv[2]) == "linked") {
    std::int32_t count = 0;
    const std::uint32_t first = devpipe_get_device_count(&count);
    // A refused attach answers every later call with the refusal too.
    if (devpipe_get_device_count(&count) != first) return 3;
    return first == 0 ? 0 : first == 2404 ? 1 : 3;
  }
  // Uses the USB layer, so that it is loaded for the whole process.
  if (tq::usb::library_folder().empty()) return 2;
  std::string error;
  auto module = tq::win32::Module::load(argv[1], &error);
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (std::string(argv[2]) == "hold") {
    std::ofstream("held") << "held\n";
    for (;;) ::pause();
  }
  return 0;
}
