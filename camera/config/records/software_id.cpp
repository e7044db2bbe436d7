/*
 * Accepts a software id only if both of its 16-bit halves are listed.
 */
#include "config/records/software_id.h"

#include <algorithm>

namespace tessera {

std::uint32_t validate_software_id(std::uint32_t software_id) noexcept {
  const auto listed = [](const auto& table, std::uint32_t part) {
    return std::find(table.begin(), table.end(), part) != table.end();
  };
  // The halves are looked up independently, so any listed pair passes: 0x00300101 is returned,
  // 0x00300100 gives invalid_software_id.
  if (listed(SUPPORTED_SENSOR_IDS, software_id & 0xFFFF0000u) &&
      listed(SUPPORTED_SOFTWARE_ID_LOW_PARTS, software_id & 0xFFFFu)) {
    return software_id;
  }
  return invalid_software_id;
}

}  // namespace tessera
