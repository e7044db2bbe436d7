#pragma once

// The project's normal-variate generator: a standard normal value as the sum
// of twelve 16-bit uniforms (Irwin-Hall), taken three at a time from
// std::mt19937_64, in exact integer and IEEE arithmetic. A seed gives the
// same values on every platform, which std::normal_distribution does not
// promise. The values lie within +-6.

#include <random>

namespace sim::scene {

double normal_variate(std::mt19937_64& engine);

}  // namespace sim::scene
