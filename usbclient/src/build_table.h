#pragma once

#include <cstdint>

#include "devpipe/devpipe_ioctl.h"
#include "tq/win32/guid.h"

// What differs between the plain build (VKR210) and the MPSoC build
// (VKR610); the MPSoC build compiles with DEVPIPE_MPSOC. Nothing else is
// written twice.
namespace devpipe_local {

struct build_table {
  tq::win32::GUID interface_guid;
  const char* ini_file;
  const char* ini_section;
  const char* log_mutex;           // instance 0
  const char* log_mutex_numbered;  // other instances, with the number
  const char* driver_library;
  const char* file_version;
  unsigned probe_cycles;  // capture cycles of the video-size probe while headers mismatch
};

#ifdef DEVPIPE_MPSOC
inline constexpr build_table build = {DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT,
                                      "devpipe_api_mpsoc.ini",
                                      "VKR610",
                                      "devpipe_mpsoc-open",
                                      "devpipe_mpsoc-open{}",
                                      "devpipe_driver_mpsoc",
                                      DEVPIPE_MPSOC_FILE_VERSION,
                                      4};
#else
inline constexpr build_table build = {DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT,
                                      "devpipe_api.ini",
                                      "VKR210",
                                      "devpipe-open",
                                      "devpipe-open{}",
                                      "devpipe_driver",
                                      DEVPIPE_FILE_VERSION,
                                      1};
#endif

}  // namespace devpipe_local
