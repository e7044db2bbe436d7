// The device-information tool. For now it brings the library's logging up
// and reports the library version; listing modules comes with the device
// layer.
#include "tessera/log_manager.h"

#include <cstdio>

extern "C" const char* tq_file_version(void);

int main() {
  tessera::log_info("[tq720_info] starting");
  std::printf("tq720 library %s\n", tq_file_version());
  return 0;
}
