// The enumerator's parts that are no template: the software-id check and
// the log line of an exception caught at a boundary.
#include <algorithm>

#include "config/records/software_id.h"
#include "device/enumerator.h"
#include "tessera/log_manager.h"

namespace tessera {

bool is_software_id_supported(std::uint32_t software_id) {
  if (validate_software_id(software_id) != invalid_software_id) return true;
  log_error("0x{:08x} is unsupported software ID", software_id);
  const auto upper = software_id & 0xFFFF0000u;
  if (std::find(SUPPORTED_SENSOR_IDS.begin(), SUPPORTED_SENSOR_IDS.end(), upper) != SUPPORTED_SENSOR_IDS.end()) {
    log_error("supported Software-ID are below");
    for (const auto low : SUPPORTED_SOFTWARE_ID_LOW_PARTS) log_error(" > software ID : 0x{:08x}", low | upper);
  } else {
    log_error("0x{:08x} is unsupported sensor id, supported sensor id are below", upper);
    for (const auto sensor : SUPPORTED_SENSOR_IDS) log_error(" > sensor id : 0x{:08x}", sensor);
  }
  return false;
}

const char* exception_text(const char* what) noexcept {
  return what != nullptr && *what != '\0' ? what : "Unknown exception";
}

void log_caught_exception(const char* what) noexcept { log_error("Exception occurred - {}", exception_text(what)); }

}  // namespace tessera
