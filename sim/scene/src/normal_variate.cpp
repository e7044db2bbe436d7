#include "sim/scene/normal_variate.h"

namespace sim::scene {

double normal_variate(std::mt19937_64& engine) {
  std::uint64_t sum = 0;
  for (int draw = 0; draw < 3; ++draw) {
    const std::uint64_t v = engine();
    sum += (v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48);
  }
  // Each uniform is (k + 0.5) / 65536, mean 1/2 and variance 1/12.
  return (static_cast<double>(sum) + 6.0) * 0x1p-16 - 6.0;
}

}  // namespace sim::scene
