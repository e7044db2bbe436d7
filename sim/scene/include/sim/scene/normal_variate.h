#pragma once

// The project's normal-variate generator: a standard normal value from
// twelve uniforms of std::mt19937_64 (Irwin-Hall), in exact integer and
// IEEE arithmetic, so a seed gives the same values on every platform, which
// std::normal_distribution does not promise.

#include <random>

namespace sim::scene {

double normal_variate(std::mt19937_64& engine);

}  // namespace sim::scene
