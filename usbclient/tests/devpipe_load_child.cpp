// A second process for the one-process-per-instance tests: loads a staged
// client library from the working folder and reports the loader's answer
// through its exit code (0 loaded, 1 refused). With "hold" it then writes
// the file "held" and keeps the library until it is killed. With "linked"
// it calls the plain build it links directly instead (no loader): 0 when
// the first call attached it, 1 when that call gave the refusal 2404.
// With "linked_handed" it names instance 1 for itself after its first call
// was refused for instance 0: 0 when every answer is as the header says,
// else the number of the first step that answered otherwise.
// With "first_open" its first call into the library is devpipe_open, made
// on the library it links ("-") or on <library> opened with a plain dlopen;
// it writes that call's answer, the frame buffer sizes of entries 0 and 2
// and the number of boards present into the file "first_open".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "devpipe_api.h"
#include "tq/usb/driver_host.h"
#include "tq/win32/module.h"

namespace {

template <class Function>
Function* entry(void* library, Function* linked, const char* name) {
  return library == nullptr ? linked : reinterpret_cast<Function*>(::dlsym(library, name));
}

int first_open(const std::string& path) {
  void* library = nullptr;
  if (path != "-") {
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      return 2;
    }
  }
  const auto open = entry(library, &devpipe_open, "devpipe_open");
  const auto size = entry(library, &mdevpipe_get_frame_buffer_size, "mdevpipe_get_frame_buffer_size");
  const auto count = entry(library, &devpipe_get_device_count, "devpipe_get_device_count");
  if (open == nullptr || size == nullptr || count == nullptr) return 2;
  const std::uint32_t answer = open(4096, nullptr, nullptr, 65536, 6, 0, 0);
  std::int32_t boards = -1;
  count(&boards);
  std::ofstream("first_open") << answer << ' ' << size(0) << ' ' << size(2) << ' ' << boards << '\n';
  return 0;
}

int linked_handed() {
  std::int32_t count = 0;
  if (devpipe_set_single_device_instance(DEVPIPE_MAX_DEVICES) != DEVPIPE_ERROR_INVALID_PARAMETER) return 1;
  if (devpipe_get_device_count(&count) != DEVPIPE_ERROR_DEVICE_IN_USE) return 2;
  if (devpipe_set_single_device_instance(1) != DEVPIPE_SUCCESS) return 3;
  if (devpipe_get_device_count(&count) != DEVPIPE_SUCCESS) return 4;
  if (devpipe_set_single_device_instance(2) != DEVPIPE_ERROR_BUSY) return 5;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: devpipe_load_child <library> once|hold|linked|linked_handed|first_open\n");
    return 2;
  }
  if (std::string(argv[2]) == "linked") {
    std::int32_t count = 0;
    const std::uint32_t first = devpipe_get_device_count(&count);
    // A refused attach answers every later call with the refusal too.
    if (devpipe_get_device_count(&count) != first) return 3;
    return first == 0 ? 0 : first == 2404 ? 1 : 3;
  }
  if (std::string(argv[2]) == "linked_handed") return linked_handed();
  if (std::string(argv[2]) == "first_open") return first_open(argv[1]);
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
