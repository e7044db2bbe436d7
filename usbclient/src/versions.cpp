// The file versions of the library itself and of the build's driver.
#include <cstring>
#include <mutex>

#include "build_table.h"
#include "log.h"
#include "operations.h"
#include "tq/usb/driver_host.h"
#include "tq/win32/module.h"

namespace devpipe_local {
namespace {

constexpr std::size_t version_length = 51;
std::mutex versions_mutex;
// Static, so the pointers handed out stay valid after the call; each call rewrites the text.
char api_text[version_length];
char driver_text[version_length];

}  // namespace

std::uint32_t get_version(const char** api_version, const char** driver_version) {
  if (api_version != nullptr) *api_version = nullptr;
  if (driver_version != nullptr) *driver_version = nullptr;
  std::uint32_t result = 0;
  {
    std::lock_guard lock(versions_mutex);
    // At most 50 characters are copied, so the last byte stays the zero it has from static
    // initialisation.
    std::strncpy(api_text, build.file_version, version_length - 1);
    // Emptied first: without a readable driver version the caller gets an empty text and result 2,
    // and still the library's own version.
    driver_text[0] = '\0';
    const auto version = tq::win32::read_file_version(tq::usb::driver_library_path(build.driver_library));
    if (version) {
      std::snprintf(driver_text, version_length, "%u.%u.%u.%u", version->major, version->minor, version->build,
                    version->revision);
    } else {
      devpipe_common::log_win32_error("devpipe_common::get_version", "GetFileVersionInfoSize()", 2);
      result = 2;
    }
  }
  if (api_version != nullptr) *api_version = api_text;
  if (driver_version != nullptr) *driver_version = driver_text;
  return result;
}

}  // namespace devpipe_local
