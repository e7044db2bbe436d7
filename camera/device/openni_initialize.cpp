#include "device/openni_initialize.h"

#include <OniCAPI.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "tessera/log_manager.h"

namespace tessera {

void initialize_openni(int api_version) {
  // The folder itself, not its name: it is found again however long its
  // path, and also when it was removed.
  const int working_folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  oniInitialize(api_version);
  if (working_folder < 0) return;
  if (::fchdir(working_folder) != 0) log_error("cannot return to the working folder after OpenNI2 initialized");
  ::close(working_folder);
}

void keep_openni_initialized(int api_version) {
  static std::once_flag initialized;
  std::call_once(initialized, [api_version] { initialize_openni(api_version); });
}

}  // namespace tessera
