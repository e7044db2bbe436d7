/*
 * Holds the fixed table of module families and derives a sensor's slave address from a software
 * id. The table has static storage, so spans and pointers into it stay valid for the whole run.
 */
#include "sim/families.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr std::array<family_info, 3> known_families{{
    {"tq720a", "tq720", "tq720a_single", 640, 480},
    {"tq280", "tq280", "tq280_good", 320, 240},
    {"tq590a", "tq590", "tq590a_good", 320, 240},
}};

// Upper halves of the software ids whose sensor answers at 0x1A and at 0x57.
constexpr std::array<std::uint32_t, 4> slave_1a_ids{0x10000, 0x20000, 0x510000, 0x610000};
constexpr std::array<std::uint32_t, 10> slave_57_ids{0x100000, 0x200000, 0x210000, 0x220000, 0x230000,
                                                      0x240000, 0x300000, 0x400000, 0x420000, 0x430000};

bool listed(std::span<const std::uint32_t> ids, std::uint32_t upper) {
  return std::find(ids.begin(), ids.end(), upper) != ids.end();
}

}  // namespace

std::span<const family_info> families() { return known_families; }

// Compares the full name, case included; an unknown name gives null, which callers have to test
// before use.
const family_info* find_family(std::string_view name) {
  const auto found = std::find_if(known_families.begin(), known_families.end(),
                                  [&](const family_info& f) { return f.name == name; });
  return found == known_families.end() ? nullptr : &*found;
}

// The low 16 bits do not matter: 0x00510007 is masked to 0x510000 and gives 0x1A. An id in neither
// list falls back to 0x10.
std::uint8_t sensor_slave_for(std::uint32_t software_id) {
  const auto upper = software_id & 0xFFFF0000u;
  if (listed(slave_1a_ids, upper)) return 0x1A;
  if (listed(slave_57_ids, upper)) return 0x57;
  return 0x10;
}

}  // namespace sim
