/*
 * Looks up sample bits by depth code; codes above 7 give 0.
 */
#include "sim/lynx_model.h"

#include <array>

namespace sim {

unsigned lynx_bits_of_code(unsigned code) {
  constexpr std::array<unsigned, 8> bits{0, 24, 8, 10, 12, 14, 16, 20};
  return code < bits.size() ? bits[code] : 0;
}

}  // namespace sim
