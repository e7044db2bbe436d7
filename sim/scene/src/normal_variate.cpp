#include "sim/scene/normal_variate.h"

namespace sim::scene {

double normal_variate(std::mt19937_64& engine) {
  std::uint64_t sum = 0;
  for (int i = 0; i < 12; ++i) sum += engine() >> 11;  // 53-bit uniforms, exact sum
  return static_cast<double>(sum) * 0x1p-53 - 6.0;
}

}  // namespace sim::scene
