// A second process for the one-process-per-instance tests: loads a staged
// client library from the working folder and reports the loader's answer
// through its exit code (0 loaded, 1 refused). With "hold" it then writes
// the file "held" and keeps the library until it is killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tq/usb/driver_host.h"
#include "tq/win32/module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: devpipe_load_child <library> once|hold\n");
    return 2;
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
